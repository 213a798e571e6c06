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

struct OpenFile {
  int fd = -1;
  FileId id;
  bool existed = false;  // output: the file held bytes when it was opened
  bool regular = false;  // only a regular file can be emptied
};

/// Opens an existing file for reading under a shared lock.
Error open_for_reading(const std::string& path, OpenFile& file);

/// Opens the file for writing under an exclusive lock, creating it when it does not exist; an
/// existing file is not emptied here.
Error open_for_writing(const std::string& path, OpenFile& file);

/// The identity of the file at the path; false when nothing readable stands there.
bool identity_of(const std::string& path, FileId& id);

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

/// The directory that the drive "C:" stands for.
std::string drive_c_directory();

/// Looks at the real file system.
DirectoryLookup& system_lookup();

}  // namespace files
