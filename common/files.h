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

/// A file opened for reading.
struct OpenFile {
  int fd = -1;
  FileId id;
  bool regular = false;  // a regular file, which never keeps a read waiting
  bool fifo = false;     // a named pipe, which may have no writer yet
};

/// Opens an existing file for reading under a shared lock.
Error open_for_reading(const std::string& path, OpenFile& file);

/// Waits until a program has the named pipe open for writing, or has had it: the end of a
/// pipe that no writer ever opened is not the end of its input. Returns at once for an
/// ending signal, which the caller then obeys.
Error wait_for_writer(int fd);

/// The identity of the file at the path; false when nothing readable stands there.
bool identity_of(const std::string& path, FileId& id);

/// In the system's own words, why the last error that a function here (or an OutputFile) gave
/// came about: the text of the errno of the call that failed ("No such file or directory"), or
/// what was found ("another run holds its lock (process 1234)").
std::string last_failure_reason();

Error read_some(int fd, char* buffer, size_t capacity, size_t& got);
Error write_all(int fd, const char* bytes, size_t count);
Error empty_file(int fd);
Error close_file(int fd);

/// The current directory as an absolute path; empty when it has none any more (removed while
/// the process stood in it) or it cannot be found.
std::string current_directory();

/// The directory that the drive "C:" stands for: the build's DRIVE_C_DIR until it is set.
std::string drive_c_directory();
void set_drive_c_directory(std::string directory);

/// True when the path names an existing directory.
bool is_folder(const std::string& path);

/// Looks at the real file system.
DirectoryLookup& system_lookup();

}  // namespace files
