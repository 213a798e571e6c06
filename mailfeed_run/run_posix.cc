// The operating-system side of a feed's run.
#include "run_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "replaced_file.h"

// Wraps the system calls of a run so that callers get a result and a reason in words instead of
// errno. Files are opened first and examined through the descriptor, and new files reach their
// final name only when complete. The stop signal and the running child's number are shared between
// the signal handler, run_child, pause_for_ms and History::open. watch_stop_signals has to be
// called before a stop can be noted.
extern char** environ;

namespace {

// The handler may run between any two instructions, hence volatile sig_atomic_t for both. 0 means
// no signal, or no child.
volatile sig_atomic_t noted_signal = 0;
volatile sig_atomic_t child_pid = 0;

// Only stores the number and calls kill, which is allowed in a signal handler. A later signal
// replaces an earlier one.
void note_signal(int number) {
  noted_signal = number;
  if (child_pid > 0) ::kill(static_cast<pid_t>(child_pid), number);
}

// "mail.in" gives ".", "/x" gives "/" and "/a/b" gives "/a".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason() { return system_reason(errno); }

// write() may take only part of the bytes; the rest is offered again until none is left.
bool write_whole(int fd, std::string_view bytes, std::string& why) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = reason();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The folder's entries on the disk too, so that a power cut keeps a name just given.
using files::sync_folder;

FileState state_from(const struct stat& st) {
  FileState s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005, so two changes within one
  // second can still differ.
  s.modified_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  s.changed_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, and the other is left at -1, so each number has
    // one owner and is closed once.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Descriptor::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string system_reason(int error_number) { return std::strerror(error_number); }

LockResult lock_feed(const std::string& path, Descriptor& lock, std::string& why) {
  // Not closed on exec: a tool or delivery that outlives a killed run holds the feed's lock
  // until it ends, so that the next run does not start beside it.
  lock = Descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (!lock.open()) {
    why = "cannot open " + path + ": " + reason();
    return LockResult::failed;
  }
  // LOCK_NB makes a held lock return at once as busy. The lock belongs to the open file, which
  // child processes inherit, not to this process alone.
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockResult::busy;
    why = "cannot lock " + path + ": " + reason();
    return LockResult::failed;
  }
  return LockResult::taken;
}

OpenedExport open_export(const std::string& path) {
  OpenedExport e;
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; O_NOFOLLOW: a symbolic
  // link at the path is refused, not followed. O_NOCTTY: a terminal never becomes ours.
  e.fd =
      Descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!e.fd.open()) {
    if (errno == ENOENT) {
      e.kind = OpenedExport::Kind::missing;
    } else if (errno == ELOOP) {
      // O_NOFOLLOW makes open() fail with ELOOP on a symbolic link, so this is reported as a kind
      // of file and not as a failure.
      e.kind = OpenedExport::Kind::not_regular;
      e.what = "a symbolic link";
    } else {
      e.kind = OpenedExport::Kind::failed;
      e.why = reason();
    }
    return e;
  }
  struct stat st {};
  if (::fstat(e.fd.get(), &st) != 0) {
    e.kind = OpenedExport::Kind::failed;
    e.why = reason();
    return e;
  }
  e.state = state_from(st);
  // A second hard link would let the same content be changed under another name, so only a file
  // with exactly one name counts as regular.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    e.kind = OpenedExport::Kind::regular;
    return e;
  }
  e.kind = OpenedExport::Kind::not_regular;
  if (S_ISFIFO(st.st_mode))
    e.what = "a FIFO";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    e.what = "a device";
  else if (S_ISDIR(st.st_mode))
    e.what = "a folder";
  else if (S_ISSOCK(st.st_mode))
    e.what = "a socket";
  else if (S_ISREG(st.st_mode))
    e.what = "a file with " + std::to_string(st.st_nlink) + " names";
  else
    e.what = "no file";
  return e;
}

FileState state_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return state_from(st);
}

std::optional<FileState> state_of_name(const std::string& path) {
  struct stat st {};
  // Any failure of lstat gives nullopt, not only a missing name.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return state_from(st);
}

bool read_descriptor(int fd, std::string& bytes, std::string& why) {
  bytes.clear();
  char block[1 << 16];
  off_t at = 0;
  for (;;) {
    // pread keeps its own offset and leaves the descriptor's position alone, so the same open file
    // can be read again from the start.
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = reason();
      return false;
    }
    if (n == 0) return true;
    bytes.append(block, static_cast<size_t>(n));
    at += n;
  }
}

bool read_file(const std::string& path, std::string& bytes, std::string& why, bool follow_link) {
  const Descriptor fd(::open(
      path.c_str(), O_RDONLY | (follow_link ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.open()) {
    why = reason();
    return false;
  }
  struct stat st {};
  // The type is checked on the open descriptor, so the file examined is the file read. O_NONBLOCK
  // above keeps open() from waiting on a FIFO before this check is reached.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  return read_descriptor(fd.get(), bytes, why);
}

bool write_file(const std::string& path, std::string_view bytes, std::string& why) {
  const std::string part = path + ".part";
  ::unlink(part.c_str());
  // A leftover ".part" of an earlier run was removed just above; O_EXCL then insists on a file
  // newly made here.
  const Descriptor fd(
      ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.open()) {
    why = "cannot create " + part + ": " + reason();
    return false;
  }
  // The comma expression saves the reason of a failed fsync before another call changes errno. The
  // sync must come before the rename, or a power cut could leave the final name on incomplete
  // content.
  if (!write_whole(fd.get(), bytes, why) || (::fsync(fd.get()) != 0 && (why = reason(), true))) {
    why = "cannot write " + part + ": " + why;
    ::unlink(part.c_str());
    return false;
  }
  if (!rename_new(part, path, why)) {
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

bool rename_new(const std::string& from, const std::string& to, std::string& why) {
  // RENAME_NOREPLACE lets the kernel check and rename in one step; a file already at `to` makes it
  // fail.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    why = "cannot rename " + from + " to " + to + ": " + reason();
    return false;
  }
  sync_folder(folder_of(to));
  if (folder_of(to) != folder_of(from)) sync_folder(folder_of(from));
  return true;
}

bool move_file(const std::string& from, const std::string& to, std::string& why) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    sync_folder(folder_of(to));
    sync_folder(folder_of(from));
    return true;
  }
  // Only EXDEV, two different file systems, leads to the copy; every other error ends the move.
  if (errno != EXDEV) {
    why = "cannot move " + from + " to " + to + ": " + reason();
    return false;
  }
  std::string bytes;
  if (!read_file(from, bytes, why)) {
    why = "cannot read " + from + ": " + why;
    return false;
  }
  // The source is removed only after the copy is synced under its new name. A failure before that
  // leaves the source in place; if the removal itself fails, both names remain and the result is
  // false.
  if (!write_file(to, bytes, why)) return false;
  return remove_name(from, why);
}

bool remove_name(const std::string& path, std::string& why) {
  if (::unlink(path.c_str()) != 0) {
    why = "cannot remove " + path + ": " + reason();
    return false;
  }
  sync_folder(folder_of(path));
  return true;
}

bool link_file(const std::string& from, const std::string& to, std::string& why) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    why = "cannot link " + from + " as " + to + ": " + reason();
    return false;
  }
  return true;
}

bool make_folder(const std::string& path, std::string& why) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    sync_folder(folder_of(path));
    return true;
  }
  struct stat st {};
  // An existing folder is a success. lstat does not follow links, so a link to a folder is not
  // taken for one.
  if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  why = errno == EEXIST ? "cannot create the folder " + path + ": something else stands there"
                        : "cannot create the folder " + path + ": " + reason();
  return false;
}

void remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // names_in has read and closed the folder before the first entry is removed, so deleting does
    // not disturb the listing. A link is unlinked itself, because lstat reports the link.
    for (const std::string& name : names_in(path)) remove_tree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // stat follows links, so two paths to one file agree in device and inode. A path that cannot be
  // examined gives false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void watch_stop_signals() {
  // The flags stay 0, without SA_RESTART, so a signal interrupts a blocking flock or waitpid with
  // EINTR and the loops around them can react.
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

int stop_signal() { return noted_signal; }

void pause_for_ms(int ms) {
  // Slept in short steps, so that a stop signal is seen soon.
  for (int slept = 0; slept < ms && noted_signal == 0; slept += 50) ::usleep(50 * 1000);
}

ChildEnd run_child(const std::vector<std::string>& argv, const std::string& folder,
                   const std::vector<std::string>& environment, int output) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& add : environment) {
    // The key keeps its "=", so adding "A=1" replaces "A=0" but leaves "AB=2" alone. Each entry
    // must have the form NAME=VALUE.
    const std::string key = add.substr(0, add.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
    env.push_back(add);
  }
  // These arrays hold pointers into argv and env, so neither may change from here until the child
  // has started.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // The signals are held while the child starts, so that a stop noted now reaches it too.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child must not keep the parent's handler until execve, and it needs the old mask back,
    // since a signal mask survives execve.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    // `output` becomes both standard output and error. The folder is changed before execve, so a
    // relative argv[0] would be looked up from `folder`.
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(args[0], args.data(), envp.data());
    // Reached only when execve fails; the reason goes to `output`, and the child ends with 127.
    const std::string text =
        std::string(args[0]) + ": cannot be run: " + std::strerror(errno) + "\n";
    (void)!::write(2, text.data(), text.size());
    ::_exit(127);
  }
  // Set while signals are still blocked, so the handler cannot run between the fork and this line
  // and miss the child.
  if (pid > 0) child_pid = pid;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return {false, 127};
  // A signal noted before the fork found no child to pass it to, so it is sent now.
  if (noted_signal != 0) ::kill(pid, noted_signal);
  int status = 0;
  // After a stop signal the run still waits for the child to end.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared because the system may give the number to another process once the child has been
  // waited for.
  child_pid = 0;
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

bool History::open(const std::string& path, std::string& why) {
  fd_ =
      Descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.open()) {
    why = "cannot open the BID history " + path + ": " + reason();
    return false;
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "the BID history " + path + " is no regular file";
    return false;
  }
  // Waits for the lock without a time limit. An interruption is retried unless a stop signal was
  // noted, which ends the wait with a reason.
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno == EINTR && noted_signal == 0) continue;
    why = "cannot lock the BID history " + path + ": " + reason();
    return false;
  }
  return true;
}

bool History::read(std::string& content, std::string& why) {
  return read_descriptor(fd_.get(), content, why);
}

bool History::add(std::string_view lines, std::string& why) {
  // O_APPEND puts the lines at the end wherever reading stopped, and true is returned only once
  // they are synced.
  if (!write_whole(fd_.get(), lines, why)) return false;
  if (::fsync(fd_.get()) != 0) {
    why = reason();
    return false;
  }
  return true;
}

std::string own_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length it returns is used.
  return std::string(path, static_cast<size_t>(n));
}
