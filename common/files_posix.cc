// The file system calls behind the channels but the import file's hand-over, and the one
// table from errno to error numbers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "ending_signals.h"
#include "files.h"
#include "system_call.h"

#ifndef DRIVE_C_DIR
#define DRIVE_C_DIR "/"
#endif

namespace files {

namespace system_call {
namespace {
std::string g_last_failure_reason;

Error error_of_call(int number, Doing doing) {
  switch (number) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return kPathFileAccessError;
    case EROFS:
    case EWOULDBLOCK:
    case ETXTBSY:
    case EBUSY:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return doing == Doing::creating ? kTooManyFiles : kDiskFull;
    case EFBIG:
      return kDiskFull;
    case ENAMETOOLONG:
      return kBadFileName;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENOMEDIUM:
      return kDiskNotReady;
    case EBADMSG:
    case EUCLEAN:
      return kDiskMediaError;
    case EIO:
      return kDeviceIoError;
    default:
      return doing == Doing::reading || doing == Doing::writing ? kDeviceIoError : kPathFileAccessError;
  }
}

}  // namespace

Error error_of(int number, Doing doing) {
  g_last_failure_reason = std::strerror(number);
  return error_of_call(number, doing);
}

void set_failure_reason(std::string reason) { g_last_failure_reason = std::move(reason); }

Error finish_open(int fd, int lock, OpenFile& file) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int number = errno;
    ::close(fd);
    return error_of(number, Doing::opening);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return error_of(EISDIR, Doing::opening);
  }
  // Only a regular file is locked: a device or a FIFO has one lock for every program that
  // opens it, so two runs writing to /dev/null at once would refuse each other.
  if (S_ISREG(info.st_mode)) {
    const int locked = retrying([&] { return ::flock(fd, lock | LOCK_NB); });
    // A file system without locks is used unlocked; only a lock held elsewhere refuses.
    if (locked != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      set_failure_reason("locked by another program");
      return kPermissionDenied;
    }
  }
  // Opened without blocking so a FIFO cannot hang the open; reads and writes block as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.fd = fd;
  file.id = {static_cast<unsigned long long>(info.st_dev),
             static_cast<unsigned long long>(info.st_ino)};
  file.regular = S_ISREG(info.st_mode);
  file.fifo = S_ISFIFO(info.st_mode);
  return kNoError;
}

}  // namespace system_call

using namespace system_call;

namespace {

// A missing file is 53 when its directory stands, 76 when the directory is missing too.
Error missing_file_error(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  set_failure_reason(std::strerror(ENOENT));
  if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

class SystemLookup : public DirectoryLookup {
 public:
  bool exists(const std::string& path) override {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
  }
  std::vector<std::string> entries(const std::string& directory) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
  }
};

}  // namespace

Error open_for_reading(const std::string& path, OpenFile& file) {
  const int fd = retrying(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    const int number = errno;
    if (number == ENOENT) return missing_file_error(path);
    return error_of(number, Doing::opening);
  }
  return finish_open(fd, LOCK_SH, file);
}

Error wait_for_writer(int fd) {
  // poll does not report the end of a pipe that no writer has opened yet, where read does.
  pollfd watch{fd, POLLIN, 0};
  const int ready =
      retrying([&] { return ::poll(&watch, 1, -1); }, [] { return ending_signals::noted() == 0; });
  if (ready < 0 && errno != EINTR) return error_of(errno, Doing::reading);
  return kNoError;
}

bool identity_of(const std::string& path, FileId& id) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
  return true;
}

std::string last_failure_reason() { return system_call::g_last_failure_reason; }

Error read_some(int fd, char* buffer, size_t capacity, size_t& got) {
  // A read that waits on a pipe returns for an ending signal, which the caller then obeys.
  const ssize_t count = retrying([&] { return ::read(fd, buffer, capacity); },
                                 [] { return ending_signals::noted() == 0; });
  if (count < 0) {
    got = 0;
    return error_of(errno, Doing::reading);
  }
  got = static_cast<size_t>(count);
  return kNoError;
}

Error write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = retrying([&] { return ::write(fd, bytes, count); });
    if (written < 0) return error_of(errno, Doing::writing);
    if (written == 0) return error_of(ENOSPC, Doing::writing);
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return kNoError;
}

Error empty_file(int fd) {
  const int result = retrying([&] { return ::ftruncate(fd, 0); });
  return result == 0 ? kNoError : error_of(errno, Doing::writing);
}

Error close_file(int fd) {
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return error_of(errno, Doing::writing);
  return kNoError;
}

std::string current_directory() {
  std::vector<char> buffer(PATH_MAX + 1);
  // Linux gives "(unreachable)/..." rather than an error for a folder outside the process's
  // root; that is no folder a name can be resolved in either.
  if (::getcwd(buffer.data(), buffer.size()) == nullptr || buffer[0] != '/') return {};
  return buffer.data();
}

namespace {
std::string g_drive_c = DRIVE_C_DIR;
}  // namespace

std::string drive_c_directory() { return g_drive_c; }
void set_drive_c_directory(std::string directory) { g_drive_c = std::move(directory); }

bool is_folder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

DirectoryLookup& system_lookup() {
  static SystemLookup lookup;
  return lookup;
}

}  // namespace files
