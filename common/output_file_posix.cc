// The system calls of the import file's hand-over: the lock file, the temporary file, the
// rename, the syncs. What to do is decided in hand_over.h; this only does it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "hand_over.h"
#include "output_file.h"
#include "system_call.h"

namespace files {

using namespace system_call;

namespace {

FileId id_of(const struct stat& info) {
  return {static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino)};
}

// The name that symbolic links at the path lead to, whether a file stands there or not.
Error follow_links(const std::string& path, std::string& final_path) {
  constexpr int kMostLinks = 40;  // as the kernel follows them
  final_path = path;
  for (int links = 0;; ++links) {
    struct stat info;
    if (::lstat(final_path.c_str(), &info) != 0) {
      return errno == ENOENT ? kNoError : error_of(errno, Doing::opening);
    }
    if (!S_ISLNK(info.st_mode)) return kNoError;
    if (links == kMostLinks) return error_of(ELOOP, Doing::opening);
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(final_path.c_str(), target.data(), target.size());
    if (length < 0) return error_of(errno, Doing::opening);
    if (static_cast<size_t>(length) >= target.size()) return kBadFileName;
    final_path = link_target(final_path, std::string_view(target.data(), static_cast<size_t>(length)));
  }
}

// True when the descriptor still is the file of that name in the folder.
bool still_named(int fd, int folder, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         id_of(held) == id_of(named);
}

bool lock_now(int fd) {
  return retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// What stands at the name in the folder, and the folder itself.
Error look_at(int folder, const std::string& name, Standing& standing) {
  struct stat info;
  if (::fstat(folder, &info) == 0) {
    standing.folder_sticky = (info.st_mode & S_ISVTX) != 0;
    standing.folder_owner = info.st_uid;
  }
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    standing.kind = S_ISREG(info.st_mode)   ? StandingKind::regular
                    : S_ISDIR(info.st_mode) ? StandingKind::folder
                                            : StandingKind::other;
    standing.owner = info.st_uid;
  } else if (errno != ENOENT) {
    return error_of(errno, Doing::opening);
  }
  return kNoError;
}

unsigned long long random_number() {
  unsigned long long number = 0;
  if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == sizeof number) return number;
  static unsigned long long counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
         static_cast<unsigned long long>(now.tv_sec) ^
         (static_cast<unsigned long long>(::getpid()) << 40) ^ ++counter * 0x9E3779B97F4A7C15ull;
}

unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) abandon();
}

Error OutputFile::open(const std::string& path) {
  std::string final_path;
  if (Error e = follow_links(path, final_path)) return e;
  const PathParts parts = split_path(final_path);
  if (parts.name.empty()) return open_in_place(path);  // the root folder itself
  folder_fd_ = retrying(
      [&] { return ::open(parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (folder_fd_ < 0) return error_of(errno, Doing::opening);
  folder_ = parts.folder;
  import_name_ = parts.name;
  lock_name_ = lock_name(parts.name);

  Standing standing;
  if (Error e = look_at(folder_fd_, import_name_, standing)) {
    let_go();
    return e;
  }
  const Lock lock = writing_for(standing, ::geteuid()) == Writing::through_temporary
                        ? take_lock()
                        : Lock::not_available;
  if (lock == Lock::held_elsewhere) {
    let_go();
    return kPermissionDenied;
  }
  if (lock == Lock::taken) {
    if (Error e = lock_standing_file(standing.mode)) {
      let_go();
      return e;
    }
    standing.kind = import_fd_ >= 0 ? StandingKind::regular : StandingKind::nothing;
    mode_ = mode_for_import(standing, current_umask());
    remove_leftovers();
    if (create_temporary()) return kNoError;
  }
  // A folder where no new file can be made: the file is written in place.
  let_go();
  return open_in_place(path);
}

// The file itself, created when it does not exist. Never truncated here: an existing file
// keeps its bytes until the first buffer write.
Error OutputFile::open_in_place(const std::string& path) {
  const int fd = retrying([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  });
  if (fd < 0) return error_of(errno, Doing::creating);
  OpenFile file;
  if (Error e = finish_open(fd, LOCK_EX, file)) return e;
  struct stat info;
  fd_ = file.fd;
  id_ = file.id;
  regular_ = file.regular;
  existed_ = ::fstat(fd_, &info) == 0 && info.st_size > 0;
  return kNoError;
}

// The lock file beside the import file, locked, with the number of this process in it for a
// run that it refuses. A run removes it as it ends, so a lock taken on a file that no longer
// bears the name is let go and the one that stands now is taken. Not available where the
// folder takes no new file or its file system has no locks.
OutputFile::Lock OutputFile::take_lock() {
  const char* const name = lock_name_.c_str();
  constexpr int kTries = 100;
  for (int tries = 0; tries < kTries; ++tries) {
    bool created = false;
    constexpr int kOpen = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = retrying([&] { return ::openat(folder_fd_, name, O_RDWR | kOpen); });
    // Another user's lock file, left by a run that was killed, is locked all the same.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      fd = retrying([&] { return ::openat(folder_fd_, name, O_RDONLY | kOpen); });
    }
    if (fd < 0 && errno == ENOENT) {
      fd = retrying(
          [&] { return ::openat(folder_fd_, name, O_RDWR | O_CREAT | O_EXCL | kOpen, 0644); });
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return Lock::not_available;
      created = true;
      // Runs of other users open it too, whatever this one's umask.
      ::fchmod(fd, 0644);
    }
    // One that may not be opened could be another user's run's: that run is not disturbed.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      set_failure_reason("another run holds its lock");
      return Lock::held_elsewhere;
    }
    if (fd < 0) return Lock::not_available;  // a name too long for the folder, say
    if (!lock_now(fd)) {
      const int number = errno;
      if (number == EWOULDBLOCK) {
        set_failure_reason("another run holds its lock" + holder_of_lock(fd));
      }
      if (number != EWOULDBLOCK && created) ::unlinkat(folder_fd_, name, 0);
      ::close(fd);
      return number == EWOULDBLOCK ? Lock::held_elsewhere : Lock::not_available;
    }
    if (still_named(fd, folder_fd_, lock_name_)) {
      lock_fd_ = fd;
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
      return Lock::taken;
    }
    ::close(fd);
  }
  set_failure_reason("another run holds its lock");
  return Lock::held_elsewhere;
}

// " (process 1234)" from the lock file that another run holds, or nothing where it names none.
std::string OutputFile::holder_of_lock(int fd) const {
  char text[24] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  size_t digits = 0;
  while (got > 0 && digits < static_cast<size_t>(got) && text[digits] >= '0' &&
         text[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 10 || text[digits] != '\n') return {};
  return " (process " + std::string(text, digits) + ")";
}

// The import file that stands there is locked as a run that writes it in place locks it, and
// refused as such a run would be refused: read-only, or held by another program. Its mode,
// owner and group are those the new file takes.
Error OutputFile::lock_standing_file(unsigned& mode) {
  const int fd = retrying([&] {
    return ::openat(folder_fd_, import_name_.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) {
    // Gone since it was looked at: the mail box took it.
    return errno == ENOENT ? kNoError : error_of(errno, Doing::opening);
  }
  OpenFile standing;
  if (Error e = finish_open(fd, LOCK_EX, standing)) return e;
  import_fd_ = standing.fd;
  id_ = standing.id;
  struct stat info;
  if (::fstat(import_fd_, &info) == 0) {
    mode = info.st_mode;
    keeps_owner_ = true;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  }
  return kNoError;
}

// Temporary files of this import file that no run holds: left by a run that was killed, or
// that lost its power. Only a file that can be locked here, and still bears the name, goes.
void OutputFile::remove_leftovers() {
  const int listing = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_temporary_of(name, import_name_)) continue;
    const int fd = ::openat(folder_fd_, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && lock_now(fd) &&
        still_named(fd, folder_fd_, name)) {
      ::unlinkat(folder_fd_, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// A new temporary file of the import file in its folder, mode 0600 until it is handed over,
// and locked for as long as the run writes it, so that no other run takes it for a leftover.
// False where the folder takes no new file.
bool OutputFile::create_temporary() {
  constexpr int kTries = 100;
  int error = EEXIST;
  for (int tries = 0; tries < kTries && error == EEXIST; ++tries) {
    error = temporary_.create(folder_fd_, temporary_name(import_name_, random_number()));
  }
  if (error != 0) return false;
  fd_ = temporary_.fd();
  lock_now(fd_);
  struct stat info;
  if (import_fd_ < 0 && ::fstat(fd_, &info) == 0) id_ = id_of(info);
  temporary_.set_mode(mode_);
  if (keeps_owner_) temporary_.set_owner(owner_, group_);
  existed_ = false;
  regular_ = true;
  through_temporary_ = true;
  return true;
}

Error OutputFile::write(const char* bytes, std::size_t count) {
  return write_all(fd_, bytes, count);
}

Error OutputFile::empty() { return regular_ ? empty_file(fd_) : kNoError; }

Error OutputFile::finish() {
  if (!through_temporary_) {
    const Error closed = close_file(fd_);
    fd_ = -1;
    return closed;
  }
  // Every byte on the disk before the file takes the import file's name, so that a power cut
  // leaves the old file or the whole new one. The rename is made even after an error, so that
  // the import file holds every byte the disk took.
  fd_ = -1;
  Error error = kNoError;
  if (const int number = temporary_.seal()) error = error_of(number, Doing::writing);
  if (Error renamed = rename_over_import_file()) {
    if (!error) error = renamed;
  }
  let_go();
  return error;
}

// A failed rename leaves the import file as it was and the lines written in the temporary
// file, which the reason names, so that nothing the run wrote is lost with it.
Error OutputFile::rename_over_import_file() {
  const int number = temporary_.rename_to(import_name_);
  if (number == 0) return kNoError;
  temporary_.keep();
  const Error error = error_of(number, Doing::creating);
  set_failure_reason(files::last_failure_reason() + "; the lines written are kept in " +
                     temporary_.name());
  return error;
}

void OutputFile::abandon() {
  if (through_temporary_) {
    temporary_.remove();
    fd_ = -1;
  }
  let_go();
  if (fd_ >= 0) close_file(fd_);
  fd_ = -1;
}

bool OutputFile::keep(std::string& kept_in) {
  if (!through_temporary_) {
    if (fd_ >= 0) close_file(fd_);
    fd_ = -1;
    return false;
  }
  struct stat info;
  const bool holds_bytes = ::fstat(fd_, &info) != 0 || info.st_size > 0;
  if (!holds_bytes) {
    abandon();
    return false;
  }
  fd_ = -1;
  (void)temporary_.seal();
  // Under a name that no later run removes as a leftover; where it cannot be renamed, it
  // stays under its own.
  temporary_.keep();
  (void)temporary_.rename_to(kept_name(temporary_.name()));
  const std::string& name = temporary_.name();
  kept_in = folder_ == "/" ? "/" + name : folder_ + "/" + name;
  let_go();
  return true;
}

// Lets go of everything the hand-over holds but the temporary file.
void OutputFile::let_go() {
  if (lock_fd_ >= 0) {
    // Removed while it is still held, so that no run locks a file that is about to go.
    ::unlinkat(folder_fd_, lock_name_.c_str(), 0);
    ::close(lock_fd_);
  }
  if (import_fd_ >= 0) ::close(import_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
  lock_fd_ = import_fd_ = folder_fd_ = -1;
  keeps_owner_ = false;
  through_temporary_ = false;
}

}  // namespace files
