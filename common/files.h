// The file operations the channels need, with operating-system errors as error numbers.
#pragma once

#include <cstddef>
#include <string>

#include "errors.h"
#include "names.h"

namespace files {

/// Identifies a file whatever name reaches it.
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// The files beside an import file that is written through a temporary file.
struct HandOverFiles {
  int folder_fd = -1;  // the import file's folder; the names below stand in it
  std::string import_name;
  std::string temporary_name;
  std::string lock_name;
  int lock_fd = -1;    // the lock of the run, held whether the import file exists or not
  int import_fd = -1;  // the import file that stood there, held under its lock; or -1
  unsigned mode = 0;   // given to the temporary file before it takes the import file's name
  bool keeps_owner = false;  // the owner and group below are those of a file it replaces
  unsigned owner = 0;
  unsigned group = 0;
};

struct OpenFile {
  int fd = -1;
  FileId id;             // output: of the import file that stood there, else of the new file
  bool existed = false;  // output: the file held bytes when it was opened
  bool regular = false;  // only a regular file can be emptied
  bool through_temporary = false;  // output: fd is the temporary file of `hand_over`
  HandOverFiles hand_over;
};

/// Opens an existing file for reading under a shared lock.
Error open_for_reading(const std::string& path, OpenFile& file);

/// Opens the import file to be written. A regular file, or a name where nothing stands yet, is
/// written through a new temporary file in the folder of the file it names (symbolic links
/// followed), under the lock of a lock file beside it and, when it exists, of the import file
/// itself; leftover temporary files of that name that no run holds are removed first. A device,
/// a FIFO, or a folder where no new file can be created is the file itself, created when it
/// does not exist, under its own lock. An existing file is not emptied here.
Error open_for_writing(const std::string& path, OpenFile& file);

/// Closes a file opened for writing. A temporary file is synced to the disk, given the mode of
/// the file it replaces (and its owner and group where that can be done) or 0666 less the
/// umask, and renamed over the import file's name; then the locks are let go. The rename is
/// made even after an error, so that the import file holds every byte the disk took.
Error finish_writing(OpenFile& file);

/// Closes a file opened for writing that is not to be handed over: a temporary file is removed,
/// and the import file stays as it was.
void abandon_writing(OpenFile& file);

/// The identity of the file at the path; false when nothing readable stands there.
bool identity_of(const std::string& path, FileId& id);

/// In the system's own words, why the last error that a function here gave came about: the
/// text of the errno of the call that failed ("No such file or directory"), or what was found.
std::string last_failure_reason();

Error read_some(int fd, char* buffer, size_t capacity, size_t& got);
Error write_all(int fd, const char* bytes, size_t count);
Error empty_file(int fd);
Error close_file(int fd);

/// From now on SIGTERM and SIGHUP are noted rather than obeyed at once (unless they were being
/// ignored, as under nohup), so that the channels can be written out first.
void watch_ending_signals();

/// The SIGTERM or SIGHUP noted since, or 0.
int ending_signal();

/// Ends the process by that signal, as it would have ended at once without the watch.
[[noreturn]] void end_by_signal(int signal_number);

/// The current directory as an absolute path.
std::string current_directory();

/// The directory that the drive "C:" stands for: the build's DRIVE_C_DIR until it is set.
std::string drive_c_directory();
void set_drive_c_directory(std::string directory);

/// True when the path names an existing directory.
bool is_folder(const std::string& path);

/// Looks at the real file system.
DirectoryLookup& system_lookup();

}  // namespace files
