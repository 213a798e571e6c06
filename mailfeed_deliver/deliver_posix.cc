// The mail box's lock, the import file's replacement and the archive, on the file system.
#include "deliver_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "check_report.h"
#include "delivery.h"
#include "ending_signals.h"
#include "hand_over.h"
#include "replaced_file.h"
#include "system_call.h"

namespace {

// The pieces a batch and the import file are read and copied in.
constexpr std::size_t kPiece = 1 << 18;

std::string reason(int number) { return std::strerror(number); }

using files::system_call::retrying;

// An open that a stop signal cuts short: a lock file on a hung network folder, say.
int open_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
  return retrying([&] { return ::openat(folder, name, flags, mode); },
                  [] { return ending_signals::noted() == 0; });
}

int flock_retrying(int fd, int operation) {
  return retrying([&] { return ::flock(fd, operation); });
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retrying([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A file system that cannot sync (a pipe, a read-only one) has nothing to lose by it.
bool sync_retrying(int fd) {
  return retrying([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
}

// The folder's entries on the disk too, so that a power cut keeps a name just given.
using files::sync_folder;

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the descriptor still is the file of that name in the folder.
bool still_named(int fd, int folder, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(held, named);
}

// The file's bytes from its start, a piece at a time, whatever its offset, for as long as
// `take` holds: false with errno when a read fails or `take` says so.
template <typename Take>
bool read_pieces(int fd, Take take) {
  std::vector<char> piece(kPiece);
  for (off_t at = 0;;) {
    const ssize_t n = retrying([&] { return ::pread(fd, piece.data(), piece.size(), at); });
    if (n < 0) return false;
    if (n == 0) return true;
    if (!take(std::string_view(piece.data(), static_cast<std::size_t>(n)))) return false;
    at += n;
  }
}

// Copies the file `from` from its start behind what `to` holds; `seen` is shown every piece.
bool copy_pieces(int from, int to, const std::function<void(std::string_view)>& seen) {
  return read_pieces(from, [&](std::string_view piece) {
    if (!write_whole(to, piece)) return false;
    if (seen) seen(piece);
    return true;
  });
}

// A regular file opened for reading: its descriptor, or -1 with `why`.
int open_regular(const std::string& path, std::string& why) {
  const int fd = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = reason(errno);
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    why = reason(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// A new file in the folder that holds `bytes` and is flocked by `fd`, with no name yet where
// the file system allows (so that a process killed now leaves nothing), else under `spare`.
int new_lock_file(int folder, std::string_view bytes, const std::string& spare, bool name_it,
                  bool& named) {
  named = false;
  int fd = name_it ? -1 : open_retrying(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    ::unlinkat(folder, spare.c_str(), 0);
    fd = open_retrying(folder, spare.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    named = true;
  }
  // Read by the mail box's user and the operator, whatever this one's umask.
  ::fchmod(fd, 0644);
  if (!write_whole(fd, bytes) || flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
    const int number = errno;
    if (named) ::unlinkat(folder, spare.c_str(), 0);
    ::close(fd);
    errno = number;
    return -1;
  }
  return fd;
}

// Gives the lock file its name, only where no file stands under it: true when it took it;
// false with errno EEXIST when a lock stands.
bool link_lock(int fd, int folder, const std::string& name, bool named, const std::string& spare) {
  int result;
  if (named) {
    result = ::linkat(folder, spare.c_str(), folder, name.c_str(), 0);
  } else {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    result = ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
  }
  const int number = errno;
  if (named) ::unlinkat(folder, spare.c_str(), 0);
  errno = number;
  return result == 0;
}

enum class Found { gone, wait, removed };

// A lock that stands: the mail box's or a running delivery's is waited for; one of a delivery
// whose process has gone (its flock is free) is removed, under that flock, so that two
// deliveries that find it at once do not remove a lock that one of them has taken since.
Found look_at_lock(int folder, const std::string& name, std::string& holder) {
  const int fd = open_retrying(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The mail box's own lock has mode 0600: another user may not open it.
    const int number = errno;
    holder = number == EACCES ? "the mail box" : "a lock that cannot be read (" + reason(number) + ")";
    return number == ENOENT ? Found::gone : Found::wait;
  }
  char bytes[128];
  const ssize_t n = retrying([&] { return ::read(fd, bytes, sizeof bytes); });
  const LockOwner owner = lock_owner(std::string_view(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
  Found found = Found::wait;
  if (!owner.ours) {
    holder = "the mail box";
  } else {
    const bool running = flock_retrying(fd, LOCK_EX | LOCK_NB) != 0;
    holder = "mailfeed-deliver (process " + std::to_string(owner.pid) + ")";
    if (lock_action(owner, running) == LockAction::remove) {
      found = still_named(fd, folder, name) && ::unlinkat(folder, name.c_str(), 0) == 0
                  ? Found::removed
                  : Found::gone;
    }
  }
  ::close(fd);
  return found;
}

}  // namespace

MailboxLock::Result MailboxLock::take(const std::string& folder, const std::string& name,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::string& holder, std::string& why) {
  release();
  folder_fd_ = open_retrying(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    why = "the import file's folder " + printable(folder) + ": " + reason(errno);
    return Result::failed;
  }
  const std::string spare = "." + name + "." + std::to_string(::getpid());
  // The mail box looks at its lock about every tenth of a second; so does the wait.
  constexpr auto kPoll = std::chrono::milliseconds(100);
  bool name_it = false;  // where the file without a name cannot be linked (no /proc)
  for (;;) {
    if (ending_signals::noted() != 0) {
      why = "stopped by a signal";
      return Result::failed;
    }
    bool named = false;
    const int fd = new_lock_file(folder_fd_, lock_text(::getpid()), spare, name_it, named);
    if (fd < 0) {
      why = "cannot create the lock " + printable(name) + ": " + reason(errno);
      return Result::failed;
    }
    if (link_lock(fd, folder_fd_, name, named, spare)) {
      fd_ = fd;
      name_ = name;
      return Result::taken;
    }
    const int number = errno;
    ::close(fd);
    if (number != EEXIST && !named) {
      name_it = true;
      continue;
    }
    if (number != EEXIST) {
      why = "cannot create the lock " + printable(name) + ": " + reason(number);
      return Result::failed;
    }
    const Found found = look_at_lock(folder_fd_, name, holder);
    if (found != Found::wait) continue;
    if (std::chrono::steady_clock::now() >= deadline) return Result::timed_out;
    ending_signals::pause_for(kPoll);
  }
}

void MailboxLock::release() {
  if (fd_ >= 0) {
    // Removed while its flock is held, and only while it is still the lock this run took.
    if (still_named(fd_, folder_fd_, name_)) ::unlinkat(folder_fd_, name_.c_str(), 0);
    ::close(fd_);
    fd_ = -1;
  }
  if (folder_fd_ >= 0) {
    ::close(folder_fd_);
    folder_fd_ = -1;
  }
}

BatchFile::BatchFile(BatchFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
}

BatchFile::~BatchFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool BatchFile::open(const std::string& path, std::string& why) {
  fd_ = open_regular(path, why);
  if (fd_ < 0) return false;
  struct stat info;
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return true;
}

bool BatchFile::read(const std::function<void(std::string_view)>& take, std::string& why) const {
  if (read_pieces(fd_, [&](std::string_view piece) {
        take(piece);
        return true;
      })) {
    return true;
  }
  why = reason(errno);
  return false;
}

ImportReplacement::~ImportReplacement() {
  if (standing_fd_ >= 0) ::close(standing_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool ImportReplacement::open(const std::string& path, std::string& why) {
  const PathParts parts = split_path(path);
  name_ = parts.name;
  folder_fd_ = open_retrying(AT_FDCWD, parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    why = printable(parts.folder) + ": " + reason(errno);
    return false;
  }
  Standing standing;
  const int fd = open_retrying(folder_fd_, parts.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    why = printable(path) + ": " + (errno == ELOOP ? std::string("is a symbolic link; name the file it points to")
                                                   : reason(errno));
    return false;
  }
  if (fd >= 0) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      why = printable(path) + ": " + (S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file");
      ::close(fd);
      return false;
    }
    standing_fd_ = fd;
    standing.kind = StandingKind::regular;
    standing.mode = info.st_mode;
    keeps_owner_ = true;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  mode_ = mode_for_import(standing, mask);
  return true;
}

bool ImportReplacement::unfinished(std::string_view tag) const {
  struct stat info;
  const std::string trace = "." + name_ + ".deliver." + std::string(tag);
  return ::fstatat(folder_fd_, trace.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ImportReplacement::read_standing(const std::function<void(std::string_view)>& take,
                                      std::string& why) const {
  if (standing_fd_ < 0 || read_pieces(standing_fd_, [&](std::string_view piece) {
        take(piece);
        return true;
      })) {
    return true;
  }
  why = printable(name_) + ": " + reason(errno);
  return false;
}

bool ImportReplacement::replace(std::string_view tag, const BatchFile& batch, const Fingerprint& expected,
                                const std::function<bool(std::string& why)>& before_rename,
                                std::string& why) {
  const std::string trace_name = "." + name_ + ".deliver." + std::string(tag);
  // Written under a name of its own first and then renamed to the batch's trace, so that the
  // trace of an earlier stopped delivery stands until the new one takes its place.
  const std::string fresh_name = trace_name + ".new";
  ::unlinkat(folder_fd_, fresh_name.c_str(), 0);
  files::ReplacedFile fresh;
  if (const int number = fresh.create(folder_fd_, fresh_name)) {
    why = "cannot create " + printable(fresh_name) + " beside the import file: " + reason(number);
    return false;
  }
  fresh.set_mode(mode_);
  if (keeps_owner_) fresh.set_owner(owner_, group_);
  // The batch is fingerprinted again as it is copied: one changed since it was read is not
  // delivered under the fingerprint of other bytes.
  Fingerprinter copied(false);
  if (!(standing_fd_ < 0 || copy_pieces(standing_fd_, fresh.fd(), nullptr)) ||
      !copy_pieces(batch.fd(), fresh.fd(), [&](std::string_view piece) { copied.add(piece); })) {
    why = "cannot write beside the import file: " + reason(errno);
    return false;
  }
  const Fingerprint got = copied.result();
  if (got.hash != expected.hash || got.size != expected.size) {
    why = "it changed while it was delivered";
    return false;
  }
  if (const int number = fresh.seal()) {
    why = "cannot write beside the import file: " + reason(number);
    return false;
  }
  if (const int number = fresh.rename_to(trace_name)) {
    why = "cannot rename " + printable(fresh_name) + ": " + reason(number);
    return false;
  }
  // The trace on the disk before the archive's record says the batch is delivered: a power
  // cut then leaves either no record or the trace that says the rename is still to come. On a
  // failure from here on the trace stays, for the same reason.
  if (!before_rename(why)) return false;
  if (const int number = fresh.rename_to(name_)) {
    why = "cannot rename " + printable(trace_name) + " to the import file: " + reason(number);
    return false;
  }
  return true;
}

bool read_whole(const std::string& path, std::string& content, std::string& why) {
  const int fd = open_regular(path, why);
  if (fd < 0) return false;
  const bool ok = read_pieces(fd, [&](std::string_view piece) {
    content += piece;
    return true;
  });
  if (!ok) why = reason(errno);
  ::close(fd);
  return ok;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && same_inode(sa, sb);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool absent(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool is_folder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool append_record(const std::string& path, std::string_view line, std::string& why) {
  const int fd = open_retrying(AT_FDCWD, path.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  const bool ok = fd >= 0 && write_whole(fd, line) && sync_retrying(fd);
  if (!ok) why = printable(path) + ": " + reason(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

bool move_into(const std::string& batch, const std::string& folder, const std::string& name,
               bool& taken, std::string& why) {
  taken = false;
  const std::string target = folder + "/" + name;
  // A hard link and the old name's removal: a rename could replace a file that stands there.
  if (::link(batch.c_str(), target.c_str()) == 0) {
    if (::unlink(batch.c_str()) != 0) {
      why = printable(batch) + ": archived, but cannot be removed: " + reason(errno);
      return false;
    }
    sync_folder(folder);
    return true;
  }
  if (errno == EEXIST) {
    // A move that was stopped between the link and the removal of the old name is finished.
    if (same_file(batch, target) && ::unlink(batch.c_str()) == 0) {
      sync_folder(folder);
      return true;
    }
    taken = true;
    return false;
  }
  if (errno != EXDEV && errno != EPERM) {
    why = printable(target) + ": " + reason(errno);
    return false;
  }
  // Another file system: a synced copy, then the batch goes.
  const int from = open_regular(batch, why);
  if (from < 0) return false;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    taken = errno == EEXIST;
    why = printable(target) + ": " + reason(errno);
    ::close(from);
    return false;
  }
  const bool written = copy_pieces(from, fd, nullptr) && sync_retrying(fd);
  const int number = errno;
  ::close(fd);
  ::close(from);
  if (!written) {
    ::unlink(target.c_str());
    why = printable(target) + ": " + reason(number);
    return false;
  }
  if (::unlink(batch.c_str()) != 0) {
    why = printable(batch) + ": archived, but cannot be removed: " + reason(errno);
    return false;
  }
  sync_folder(folder);
  return true;
}

