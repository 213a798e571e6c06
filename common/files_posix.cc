// The file system calls behind the channels, and the one table from errno to error numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "files.h"
#include "hand_over.h"

#ifndef DRIVE_C_DIR
#define DRIVE_C_DIR "/"
#endif

namespace files {
namespace {

enum class Doing { opening, creating, reading, writing };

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

Error error_of(int number, Doing doing) {
  g_last_failure_reason = std::strerror(number);
  return error_of_call(number, doing);
}

// A missing file is 53 when its directory stands, 76 when the directory is missing too.
Error missing_file_error(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  g_last_failure_reason = std::strerror(ENOENT);
  if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the lock and records what the descriptor is; closes it on failure.
Error finish_open(int fd, int lock, OpenFile& file) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int number = errno;
    ::close(fd);
    return error_of(number, Doing::opening);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    g_last_failure_reason = std::strerror(EISDIR);
    return kPathFileAccessError;
  }
  // Only a regular file is locked: a device or a FIFO has one lock for every program that
  // opens it, so two runs writing to /dev/null at once would refuse each other.
  if (S_ISREG(info.st_mode)) {
    int locked;
    do {
      locked = ::flock(fd, lock | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // A file system without locks is used unlocked; only a lock held elsewhere refuses.
    if (locked != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      g_last_failure_reason = "locked by another program";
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
  return kNoError;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};
struct sigaction g_actions_before[2];
bool g_watching = false;
volatile sig_atomic_t g_ending_signal = 0;

void note_ending_signal(int signal_number) { g_ending_signal = signal_number; }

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
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int number = errno;
    if (number == ENOENT) return missing_file_error(path);
    return error_of(number, Doing::opening);
  }
  file.existed = true;
  return finish_open(fd, LOCK_SH, file);
}

namespace {

// The file itself, created when it does not exist. Never truncated here: an existing file
// keeps its bytes until the first buffer write.
Error open_in_place(const std::string& path, OpenFile& file) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                               0666);
  if (fd < 0) return error_of(errno, Doing::creating);
  if (Error e = finish_open(fd, LOCK_EX, file)) return e;
  struct stat info;
  file.existed = ::fstat(file.fd, &info) == 0 && info.st_size > 0;
  return kNoError;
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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the descriptor still is the file of that name in the folder.
bool still_named(int fd, int folder, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(held, named);
}

int flock_retrying(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

enum class LockFile { taken, held_elsewhere, not_available };

// The lock file beside the import file, locked. A run removes it as it ends, so a lock taken on
// a file that no longer bears the name is let go and the one that stands now is taken. Not
// available where the folder takes no new file or its file system has no locks.
LockFile take_lock_file(int folder, const std::string& name, int& lock_fd) {
  constexpr int kTries = 100;
  for (int tries = 0; tries < kTries; ++tries) {
    bool created = false;
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
      if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
      if (fd < 0) return LockFile::not_available;
      created = true;
      // Runs of other users open it too, whatever this one's umask.
      ::fchmod(fd, 0644);
    }
    if (fd < 0 && errno == EINTR) continue;
    // One that may not be opened could be another user's run's: that run is not disturbed.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) return LockFile::held_elsewhere;
    if (fd < 0) return LockFile::not_available;  // a name too long for the folder, say
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
      const int number = errno;
      if (number != EWOULDBLOCK && created) ::unlinkat(folder, name.c_str(), 0);
      ::close(fd);
      return number == EWOULDBLOCK ? LockFile::held_elsewhere : LockFile::not_available;
    }
    if (still_named(fd, folder, name)) {
      lock_fd = fd;
      return LockFile::taken;
    }
    ::close(fd);
  }
  return LockFile::held_elsewhere;
}

// Lets go of everything the hand-over holds but the temporary file.
void let_go(HandOverFiles& h) {
  if (h.lock_fd >= 0) {
    // Removed while it is still held, so that no run locks a file that is about to go.
    ::unlinkat(h.folder_fd, h.lock_name.c_str(), 0);
    ::close(h.lock_fd);
  }
  if (h.import_fd >= 0) ::close(h.import_fd);
  if (h.folder_fd >= 0) ::close(h.folder_fd);
  h = HandOverFiles{};
}

// Temporary files of this import file that no run holds: left by a run that was killed, or
// that lost its power. Only a file that can be locked here, and still bears the name, goes.
void remove_leftovers(int folder, const std::string& import_name) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_temporary_of(name, import_name)) continue;
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        flock_retrying(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, folder, name)) {
      ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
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

// A new temporary file of the import file in its folder, mode 0600 until it is handed over.
int create_temporary(int folder, const std::string& import_name, std::string& name) {
  constexpr int kTries = 100;
  for (int tries = 0; tries < kTries; ++tries) {
    name = temporary_name(import_name, random_number());
    const int fd = ::openat(folder, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EEXIST && errno != EINTR)) return fd;
  }
  return -1;
}

unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

Error open_for_writing(const std::string& path, OpenFile& file) {
  std::string final_path;
  if (Error e = follow_links(path, final_path)) return e;
  const PathParts parts = split_path(final_path);
  if (parts.name.empty()) return open_in_place(path, file);  // the root folder itself
  const int folder = open_retrying(parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return error_of(errno, Doing::opening);

  Standing standing;
  struct stat info;
  if (::fstat(folder, &info) == 0) {
    standing.folder_sticky = (info.st_mode & S_ISVTX) != 0;
    standing.folder_owner = info.st_uid;
  }
  if (::fstatat(folder, parts.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    standing.kind = S_ISREG(info.st_mode)   ? StandingKind::regular
                    : S_ISDIR(info.st_mode) ? StandingKind::folder
                                            : StandingKind::other;
    standing.owner = info.st_uid;
  } else if (errno != ENOENT) {
    const int number = errno;
    ::close(folder);
    return error_of(number, Doing::opening);
  }
  HandOverFiles h;
  h.folder_fd = folder;
  h.import_name = parts.name;
  h.lock_name = lock_name(parts.name);
  const LockFile lock = writing_for(standing, ::geteuid()) == Writing::through_temporary
                            ? take_lock_file(folder, h.lock_name, h.lock_fd)
                            : LockFile::not_available;
  if (lock == LockFile::held_elsewhere) {
    let_go(h);
    return kPermissionDenied;
  }
  if (lock == LockFile::not_available) {
    let_go(h);
    return open_in_place(path, file);
  }

  // The import file that stands there is locked as a run that writes it in place locks it, and
  // refused as such a run would be refused: read-only, or held by another program.
  OpenFile import;
  const int import_fd = ::openat(folder, parts.name.c_str(),
                                 O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (import_fd >= 0) {
    if (Error e = finish_open(import_fd, LOCK_EX, import)) {
      let_go(h);
      return e;
    }
    h.import_fd = import.fd;
  } else if (errno != ENOENT) {  // gone since it was looked at: the mail box took it
    const int number = errno;
    let_go(h);
    return error_of(number, Doing::opening);
  }
  if (h.import_fd >= 0 && ::fstat(h.import_fd, &info) == 0) {
    standing.kind = StandingKind::regular;
    standing.mode = info.st_mode;
    h.keeps_owner = true;
    h.owner = info.st_uid;
    h.group = info.st_gid;
  } else {
    standing.kind = StandingKind::nothing;
  }
  h.mode = mode_for_import(standing, current_umask());

  remove_leftovers(folder, parts.name);
  const int temporary = create_temporary(folder, parts.name, h.temporary_name);
  if (temporary < 0) {
    // A folder where no new file can be made: the file is written in place.
    let_go(h);
    return open_in_place(path, file);
  }
  // Held for as long as the run writes it, so that no other run takes it for a leftover.
  flock_retrying(temporary, LOCK_EX | LOCK_NB);
  OpenFile written;
  written.fd = temporary;
  written.regular = true;
  written.id = h.import_fd >= 0 ? import.id : FileId{};
  if (h.import_fd < 0 && ::fstat(temporary, &info) == 0) {
    written.id = {static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino)};
  }
  written.through_temporary = true;
  written.hand_over = std::move(h);
  file = std::move(written);
  return kNoError;
}

Error finish_writing(OpenFile& file) {
  if (!file.through_temporary) return close_file(file.fd);
  HandOverFiles& h = file.hand_over;
  Error error = kNoError;
  int synced;
  do {
    synced = ::fsync(file.fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0 && errno != EINVAL && errno != EROFS) error = error_of(errno, Doing::writing);
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (h.keeps_owner && ::fchown(file.fd, h.owner, h.group) != 0) {
    (void)!::fchown(file.fd, static_cast<uid_t>(-1), h.group);
  }
  ::fchmod(file.fd, h.mode);
  if (::close(file.fd) != 0 && errno != EINTR && !error) error = error_of(errno, Doing::writing);
  file.fd = -1;
  if (::renameat(h.folder_fd, h.temporary_name.c_str(), h.folder_fd, h.import_name.c_str()) != 0) {
    const int number = errno;
    ::unlinkat(h.folder_fd, h.temporary_name.c_str(), 0);
    if (!error) error = error_of(number, Doing::creating);
  } else {
    // The new name on the disk too, so that a power cut after the run keeps the new file.
    const int listing = ::openat(h.folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) {
      ::fsync(listing);
      ::close(listing);
    }
  }
  let_go(h);
  file.through_temporary = false;
  return error;
}

void abandon_writing(OpenFile& file) {
  if (file.through_temporary) {
    ::unlinkat(file.hand_over.folder_fd, file.hand_over.temporary_name.c_str(), 0);
    let_go(file.hand_over);
    file.through_temporary = false;
  }
  close_file(file.fd);
  file.fd = -1;
}

bool identity_of(const std::string& path, FileId& id) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
  return true;
}

std::string last_failure_reason() { return g_last_failure_reason; }

Error read_some(int fd, char* buffer, size_t capacity, size_t& got) {
  ssize_t count;
  // A read that waits on a pipe returns for an ending signal, which the caller then obeys.
  do {
    count = ::read(fd, buffer, capacity);
  } while (count < 0 && errno == EINTR && g_ending_signal == 0);
  if (count < 0) {
    got = 0;
    return error_of(errno, Doing::reading);
  }
  got = static_cast<size_t>(count);
  return kNoError;
}

Error write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return error_of(errno, Doing::writing);
    }
    if (written == 0) return error_of(ENOSPC, Doing::writing);
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return kNoError;
}

Error empty_file(int fd) {
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? kNoError : error_of(errno, Doing::writing);
}

Error close_file(int fd) {
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return error_of(errno, Doing::writing);
  return kNoError;
}

void watch_ending_signals() {
  if (g_watching) return;
  g_watching = true;
  struct sigaction noting {};
  sigemptyset(&noting.sa_mask);
  noting.sa_handler = note_ending_signal;
  noting.sa_flags = 0;  // no SA_RESTART: a blocked read returns at once
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &noting, &g_actions_before[i]);
    if (g_actions_before[i].sa_handler == SIG_IGN) {
      ::sigaction(kEndingSignals[i], &g_actions_before[i], nullptr);
    }
  }
}

int ending_signal() { return g_ending_signal; }

void end_by_signal(int signal_number) {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal_number) {
      ::sigaction(signal_number, &g_actions_before[i], nullptr);
    }
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  // A handler from before that returned: end by the signal all the same.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);
}

std::string current_directory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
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
