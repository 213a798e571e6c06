// The outbound feed's run on the file system: the forward file taken, sendmail started, the notes
// delivered, the record written.
#include "outbound_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "delivery.h"
#include "hand_over.h"
#include "outbound_mail.h"
#include "replaced_file.h"
#include "text.h"

namespace {

constexpr const char* kTakenInfix = ".taken.";
constexpr const char* kRecordName = "outbound.record";

std::string reason(int number) { return std::strerror(number); }

volatile std::sig_atomic_t g_stop_signal = 0;

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT are noted, not obeyed at once: the mail being
// handed over is waited for and recorded first.
void watch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = [](int number) { g_stop_signal = number; };
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    ::sigaction(number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // as under nohup
    ::sigaction(number, &action, nullptr);
  }
}

int stop_signal() { return g_stop_signal; }

[[noreturn]] void end_by(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  _exit(128 + signal_number);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool read_whole(const std::string& path, std::string& content, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat info;
  bool ok = fd >= 0 && ::fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  char block[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    content.append(block, static_cast<std::size_t>(n));
  }
  if (!ok) why = errno == EINVAL ? "not a regular file" : reason(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder's entries on the disk too, so that a power cut keeps a name just given.
using files::sync_folder;

// Adds `line` to the record and syncs it, so that what it says outlives a power cut.
bool append_record(const std::string& path, std::string_view line, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  const bool ok = fd >= 0 && write_whole(fd, line) && ::fsync(fd) == 0;
  if (!ok) why = printable(path) + ": " + reason(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

bool same_inode(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock beside the forward file that the mail box honours. It holds this process's id in the
// form mailfeed-deliver writes, and the process holds an flock on it while it lives, so that a
// lock left by a killed run is known and removed; any other lock (an operator's) is waited for.
class ForwardLock {
 public:
  ForwardLock() = default;
  ForwardLock(const ForwardLock&) = delete;
  ForwardLock& operator=(const ForwardLock&) = delete;
  ~ForwardLock() { release(); }

  enum class Result { taken, timed_out, failed };
  Result take(const std::string& path, std::chrono::steady_clock::time_point deadline,
              std::string& holder, std::string& why) {
    const std::string spare = split_path(path).folder + "/." + split_path(path).name + "." +
                              std::to_string(::getpid());
    for (;;) {
      if (g_stop_signal != 0) {
        why = "stopped by a signal";
        return Result::failed;
      }
      // A file without a name where the file system allows, so that a run killed now leaves
      // nothing behind; else one under a spare name, linked and removed at once.
      int fd = named_ ? -1 : ::open(split_path(path).folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
      if (fd < 0) {
        named_ = true;
        ::unlink(spare.c_str());
        fd = ::open(spare.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      }
      // Read by the mail box's user and the operator, whatever the umask.
      const bool made = fd >= 0 && ::fchmod(fd, 0644) == 0 && write_whole(fd, lock_text(::getpid())) &&
                        ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      // A link never replaces a lock that stands.
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      const bool linked =
          made && (named_ ? ::link(spare.c_str(), path.c_str())
                          : ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)) == 0;
      const int number = errno;
      if (named_) ::unlink(spare.c_str());
      if (made && !linked && !named_ && number != EEXIST) {
        // No /proc to link through: a spare name the next time round.
        ::close(fd);
        named_ = true;
        continue;
      }
      if (linked) {
        fd_ = fd;
        path_ = path;
        return Result::taken;
      }
      if (fd >= 0) ::close(fd);
      if (!made || number != EEXIST) {
        why = "cannot create the lock: " + reason(number);
        return Result::failed;
      }
      if (remove_if_left(path, holder)) continue;
      if (std::chrono::steady_clock::now() >= deadline) return Result::timed_out;
      ::usleep(100 * 1000);
    }
  }
  void release() {
    if (fd_ < 0) return;
    if (same_inode(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // True when the lock that stands was left by a process that has gone, and is removed now
  // (or went meanwhile).
  static bool remove_if_left(const std::string& path, std::string& holder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      holder = "a lock that cannot be read";
      return errno == ENOENT;
    }
    char bytes[128];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    const LockOwner owner = lock_owner(std::string_view(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
    bool removed = false;
    if (!owner.ours) {
      holder = "another program";
    } else {
      holder = "process " + std::to_string(owner.pid);
      const bool running = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (lock_action(owner, running) == LockAction::remove)
        removed = !same_inode(fd, path) || ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
  }

  int fd_ = -1;
  bool named_ = false;
  std::string path_;
};

// `bytes` as the file `path`, whole or not at all: written beside it, synced, renamed over it.
bool replace_file(const std::string& path, std::string_view bytes, std::string& why) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_whole(fd, bytes) && ::fsync(fd) == 0;
  const int number = errno;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    why = printable(path) + ": " + reason(ok ? errno : number);
    ::unlink(temporary.c_str());
    return false;
  }
  sync_folder(split_path(path).folder);
  return true;
}

// "20270101T205400Z": the time a forward file was taken, in its new name.
std::string stamp_now() {
  const std::time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char out[20];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &utc);
  return out;
}

// The forward files taken before, in the order they were taken.
std::vector<std::string> taken_files(const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return out;
  const std::string prefix = name + kTakenInfix;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view n = entry->d_name;
    if (n.starts_with(prefix) && !n.ends_with(".tmp")) out.emplace_back(n);
  }
  ::closedir(listing);
  std::sort(out.begin(), out.end());
  return out;
}

// Moves the forward file aside under the lock the mail box honours. False with the reason when
// it could not; `busy` when the lock of a running run stands.
bool take_forward(const std::string& forward, int wait_seconds, bool& busy, std::string& why) {
  busy = false;
  const PathParts parts = split_path(forward);
  const std::string lock_name = mailbox_lock_name(parts.name);
  struct stat info;
  bool none = false;
  if (::lstat(forward.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      why = printable(forward) + ": " + reason(errno);
      return false;
    }
    none = true;
  } else if (!S_ISREG(info.st_mode)) {
    why = printable(forward) + ": not a regular file";
    return false;
  }
  // With nothing to take, the lock is taken only when one stands: a run killed while it held
  // the lock left it, and the mail box writes nothing while it stands.
  if ((none || info.st_size == 0) && !exists(in_folder(parts.folder, lock_name))) return true;
  ForwardLock lock;
  std::string holder;
  switch (lock.take(in_folder(parts.folder, lock_name),
                    std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds), holder, why)) {
    case ForwardLock::Result::taken:
      break;
    case ForwardLock::Result::timed_out:
      busy = true;
      why = "the lock " + printable(in_folder(parts.folder, lock_name)) + " of " + holder + " stands";
      return false;
    case ForwardLock::Result::failed:
      why = printable(in_folder(parts.folder, lock_name)) + ": " + why;
      return false;
  }
  if (::lstat(forward.c_str(), &info) != 0 || info.st_size == 0) return true;
  const std::string base = in_folder(parts.folder, parts.name + kTakenInfix + stamp_now());
  for (int attempt = 1;; ++attempt) {
    const std::string target = attempt == 1 ? base : base + "." + std::to_string(attempt);
    // Never over a taken file that stands. The forward file is the mail box's user's, so a
    // hard link (refused for another user's file where links are protected) is only the way
    // of a file system without a rename that keeps what stands.
    if (::renameat2(AT_FDCWD, forward.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno == EINVAL && ::link(forward.c_str(), target.c_str()) == 0) {
      if (::unlink(forward.c_str()) != 0) {
        why = printable(forward) + ": taken, but cannot be removed: " + reason(errno);
        ::unlink(target.c_str());
        return false;
      }
      break;
    }
    if (errno != EEXIST || attempt > 100) {
      why = printable(forward) + ": cannot be moved aside: " + reason(errno);
      return false;
    }
  }
  sync_folder(parts.folder);
  lock.release();
  return true;
}

// What sendmail made of one mail: its exit status (-1 when it could not be started or was
// killed) and what it said.
struct HandOver {
  int status = -1;
  bool started = false;
  std::string said;
};

std::string first_line(const std::string& s) {
  std::string line = s.substr(0, s.find('\n'));
  if (line.size() > 300) line.resize(300);
  return line;
}

// Starts the mail system's sendmail with an argument vector, never a shell, the mail on its
// standard input and its output in a file of the working folder.
HandOver hand_over(const std::string& sendmail, const OutboundMail& mail, const std::string& state,
                   std::chrono::seconds most) {
  HandOver out;
  const std::string mail_path = in_folder(state, "outbound.mail");
  const std::string said_path = in_folder(state, "outbound.said");
  std::string why;
  if (!replace_file(mail_path, mail.bytes, why)) {
    out.said = why;
    return out;
  }
  const int in = ::open(mail_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int said = ::open(said_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int report[2] = {-1, -1};
  if (in < 0 || said < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    out.said = reason(errno);
    if (in >= 0) ::close(in);
    if (said >= 0) ::close(said);
    return out;
  }
  const std::vector<std::string> words = {sendmail, "-i", "-f", mail.sender, "--", mail.recipient};
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in, 0);
    ::dup2(said, 1);
    ::dup2(said, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    const int number = errno;
    (void)!::write(report[1], &number, sizeof number);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(in);
  if (child < 0) {
    out.said = "cannot start " + printable(sendmail) + ": " + reason(errno);
    ::close(report[0]);
    ::close(said);
    return out;
  }
  int exec_error = 0;
  ssize_t got;
  do got = ::read(report[0], &exec_error, sizeof exec_error); while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // A sendmail that hangs (Postfix's waits for a queue it cannot write into) is given up after
  // `most`: stopped, and its mail kept for the next run.
  int status = 0;
  bool gave_up = false;
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, gave_up ? 0 : WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (ended == 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      gave_up = true;
    } else if (ended == 0) {
      ::usleep(10 * 1000);
    }
  }
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    out.said = printable(sendmail) + ": " + reason(exec_error);
    ::close(said);
    return out;
  }
  out.started = true;
  char buffer[1024];
  const ssize_t n = ::pread(said, buffer, sizeof buffer, 0);
  ::close(said);
  ::unlink(said_path.c_str());
  ::unlink(mail_path.c_str());
  const std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  out.said = printable(first_line(text));
  if (gave_up) {
    out.said = printable(sendmail) + " did not end within " + std::to_string(most.count()) +
               " s and was stopped";
  } else if (WIFEXITED(status)) {
    out.status = WEXITSTATUS(status);
  } else {
    out.said = printable(sendmail) + " ended by signal " + std::to_string(WTERMSIG(status));
  }
  return out;
}

// Runs mailfeed-deliver on the notes' batch: true when the notes are in the import file.
bool deliver_notes(const OutboundSettings& s, const std::string& notes, std::string& why) {
  const std::string archive = in_folder(s.state, "notes");
  if (::mkdir(archive.c_str(), 0755) != 0 && errno != EEXIST) {
    why = printable(archive) + ": " + reason(errno);
    return false;
  }
  const std::string batch = in_folder(s.state, "notes.in");
  if (!replace_file(batch, notes, why)) return false;
  const std::vector<std::string> words = {s.deliver, "-q", "--wait", std::to_string(s.wait_seconds),
                                          "--archive", archive, batch, s.import_file};
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (child < 0) {
    why = "cannot start " + printable(s.deliver) + ": " + reason(errno);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Status 1 is a batch refused, and a whole batch without --strict is refused only when its
  // archive's record holds it: a run stopped after the delivery made it before. Status 5 is a
  // batch delivered but not archived.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0 || code == 1 || code == 5) {
    ::unlink(batch.c_str());
    return true;
  }
  why = "the notes were not delivered into " + printable(s.import_file) + " (" + printable(s.deliver) +
        (WIFEXITED(status) ? " exit status " + std::to_string(WEXITSTATUS(status))
                           : " ended by signal " + std::to_string(WTERMSIG(status))) + ")";
  return false;
}

// One taken forward file worked through; false when the run must stop (a record that cannot be
// written, a stop signal). The file is left with the messages kept, or removed.
bool work_through(const OutboundSettings& s, const std::string& path, RunCount& count,
                  bool& mail_system_down) {
  std::string content, why;
  if (!read_whole(path, content, why)) {
    count.kept_why = printable(path) + ": " + why;
    ++count.kept;
    return false;
  }
  const std::string record_path = in_folder(s.state, kRecordName);
  std::string record;
  if (exists(record_path) && !read_whole(record_path, record, why)) {
    count.kept_why = printable(record_path) + ": " + why;
    ++count.kept;
    return false;
  }
  const auto states = read_record(record);
  const std::vector<ForwardMessage> messages = forward_messages(content);
  std::vector<bool> done(messages.size(), false);
  std::vector<std::size_t> to_note;
  std::string notes;
  bool stop = false;
  const auto keep = [&](const std::string& w) {
    if (count.kept_why.empty()) count.kept_why = w;
  };
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ForwardMessage& m = messages[i];
    const std::string id = message_id_of(m, s.domain);
    const auto held = states.find(id);
    if (held != states.end() && (held->second == Handed::sent || held->second == Handed::noted)) {
      done[i] = true;
      ++count.before;
      continue;
    }
    if (stop || stop_signal() != 0) continue;
    std::string refusal;
    const std::optional<OutboundMail> mail =
        outbound_mail(m, s.domain, std::chrono::system_clock::now(), refusal);
    if (!mail) {
      to_note.push_back(i);
      notes += note_for(m, refusal);
      continue;
    }
    if (mail_system_down) continue;
    if (!append_record(record_path, record_line(Handed::handing, id), why)) {
      keep(why);
      stop = true;
      continue;
    }
    const HandOver h = hand_over(s.sendmail, *mail, s.state, std::chrono::seconds(s.sendmail_seconds));
    switch (h.started ? taken_by_status(h.status) : Taken::later) {
      case Taken::yes:
        if (!append_record(record_path, record_line(Handed::sent, id), why)) {
          keep(why);
          stop = true;
        }
        // Taken by the mail system, recorded or not: it is not kept for another hand-over
        // unless the record could not say so.
        done[i] = !stop;
        ++count.handed;
        break;
      case Taken::refused:
        to_note.push_back(i);
        notes += note_for(m, "the mail system refused it (" +
                                 (h.said.empty() ? "exit status " + std::to_string(h.status) : h.said) + ")");
        break;
      case Taken::later:
        mail_system_down = true;
        keep(h.started ? "the mail system does not take mail now: " +
                             (h.said.empty() ? "exit status " + std::to_string(h.status) : h.said)
                       : "the mail system is not there: " + h.said);
        break;
    }
  }
  if (!notes.empty()) {
    if (deliver_notes(s, notes, why)) {
      std::string all;
      for (std::size_t i : to_note) all += record_line(Handed::noted, message_id_of(messages[i], s.domain));
      if (append_record(record_path, all, why)) {
        for (std::size_t i : to_note) done[i] = true;
        count.noted += static_cast<long long>(to_note.size());
      } else {
        keep(why);
        stop = true;
      }
    } else {
      keep(why);
    }
  }
  std::string left;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (done[i]) continue;
    left += messages[i].bytes;
    ++count.kept;
  }
  if (left.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      keep(printable(path) + ": " + reason(errno));
      return false;
    }
    sync_folder(split_path(path).folder);
  } else if (left.size() != content.size() && !replace_file(path, left, why)) {
    keep(why);
    return false;
  }
  return !stop && stop_signal() == 0;
}

}  // namespace

int run_outbound(const OutboundSettings& s, std::string& line) {
  // One run of the feed at a time: the working folder's lock, held while the process lives and
  // by the programs it starts (no close-on-exec), so that a run killed while mailfeed-deliver
  // or sendmail works for it is followed by the next only once they have ended.
  const std::string run_lock = in_folder(s.state, "outbound.lock");
  const int lock_fd = ::open(run_lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (lock_fd < 0) {
    line = printable(run_lock) + ": " + reason(errno) + "; nothing done";
    return kOutboundKept;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s.wait_seconds);
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
    ::usleep(100 * 1000);
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    line = "another run of the feed is going on; nothing done";
    ::close(lock_fd);
    return kOutboundBusy;
  }
  watch_stop_signals();
  RunCount count;
  bool busy = false;
  std::string why;
  const bool took = take_forward(s.forward, s.wait_seconds, busy, why);
  if (stop_signal() != 0) end_by(stop_signal());
  const PathParts parts = split_path(s.forward);
  bool mail_system_down = false;
  for (const std::string& name : taken_files(parts.folder, parts.name)) {
    if (!work_through(s, in_folder(parts.folder, name), count, mail_system_down)) break;
  }
  line = run_line(count);
  if (!took) line += "; the forward file was not taken: " + why;
  ::close(lock_fd);
  if (stop_signal() != 0) end_by(stop_signal());
  if (busy && count.kept == 0) return kOutboundBusy;
  return count.kept > 0 || !took ? kOutboundKept : kOutboundDone;
}
