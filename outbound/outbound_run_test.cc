// The outbound feed's whole run on real files in a temporary folder: the mail box's forward file,
// a sendmail of the test's own that takes, defers or refuses mail, the real mailfeed-deliver for
// the notes, locks left by dead processes, and runs killed at each of their system calls.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "program_runs.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string read(const fs::path& p) { return test_support::contents(p); }
void write(const fs::path& p, const std::string& bytes) { test_support::put_file(p, bytes); }

// The forward file the real mail box wrote: two messages with an address, one without.
std::string mailbox_file() { return read(OUTBOUND_TESTDATA "/inet.fwd"); }

// A message as the mail box writes it for the forward file.
std::string message(const std::string& bid, const std::string& title, const std::string& first_line) {
  return "SP X0DEST @ INET < X0ABC $" + bid + "\r\n" + title + "\r\n" +
         "R:270101/2054Z @:X0BBS.LOC.TEST #:101 [Nowhere] $:" + bid + "\r\n\r\n" +
         "From: X0ABC@X0BBS.LOC.TEST\r\nTo  : X0DEST@INET\r\n\r\n" + first_line + "\r\ntext\r\n/EX\r\n";
}

// A sendmail of the test's own: it takes the mail into mails/ and exits 0, or exits with the
// status in the file "status"; "hang" takes the mail and then waits to be killed. Mail for
// refused@... is refused at once, as an MTA refuses an unknown user; "stuck" never ends. Every
// call is logged.
constexpr const char* kSendmail = R"(#!/bin/sh
d=$(dirname "$0")
for a; do rcpt=$a; done
echo "$*" >> "$d/calls"
st=$(cat "$d/status" 2>/dev/null || echo 0)
case $rcpt in refused@*) echo "5.1.1 <$rcpt>: Recipient address rejected" >&2; exit 67 ;; esac
case $st in
  stuck) exec sleep 600 ;;
  0|hang) cat > "$d/mails/.new.$$" && mv "$d/mails/.new.$$" "$d/mails/mail.$$" ;;
  *) echo "queue file write error" >&2; exit "$st" ;;
esac
[ "$st" = hang ] && { echo $$ > "$d/started.new"; mv "$d/started.new" "$d/started"; exec sleep 600; }
exit 0
)";

// The script is written once, before any test starts a process, and each feed's sendmail is a
// link to it: a file open for writing in one thread while another forks makes exec fail with
// ETXTBSY.
fs::path shared_sendmail() {
  static const fs::path path = [] {
    char name[] = "/tmp/outbound_sendmail_XXXXXX";
    const fs::path folder = ::mkdtemp(name);
    write(folder / "sendmail", kSendmail);
    fs::permissions(folder / "sendmail", fs::perms::owner_all);
    static fs::path made;
    made = folder;
    std::atexit([] { fs::remove_all(made); });
    return folder / "sendmail";
  }();
  return path;
}

class Feed {
 public:
  Feed() {
    char name[] = "/tmp/outbound_run_XXXXXX";
    path_ = ::mkdtemp(name);
    fs::create_directories(path_ / "fbb");
    fs::create_directories(path_ / "state");
    fs::create_directories(path_ / "mta" / "mails");
    fs::create_symlink(shared_sendmail(), path_ / "mta" / "sendmail");
  }
  ~Feed() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  fs::path forward() const { return path_ / "fbb" / "inet.fwd"; }
  fs::path import_file() const { return path_ / "fbb" / "mail.in"; }

  /// A run that waits `wait` seconds for a lock that stands.
  std::vector<std::string> command(const std::string& sendmail = "", int wait = 0) const {
    return {OUTBOUND_PROGRAM, "--forward", forward(), "--domain", "example.nl",
            "--sendmail", sendmail.empty() ? (path_ / "mta" / "sendmail").string() : sendmail,
            "--import", import_file(), "--state", path_ / "state", "--deliver", DELIVER_PROGRAM,
            "--wait", std::to_string(wait)};
  }

  /// The mails the sendmail took, by Message-ID: how many times each.
  std::map<std::string, int> mails() const {
    std::map<std::string, int> out;
    for (const auto& e : fs::directory_iterator(path_ / "mta" / "mails")) {
      if (e.path().filename().string().starts_with(".")) continue;
      const std::string m = read(e.path());
      const std::size_t at = m.find("\nMessage-ID: ");
      out[at == std::string::npos ? "?" : m.substr(at + 13, m.find('\n', at + 1) - at - 13)]++;
    }
    return out;
  }
  std::string mail_to(const std::string& id) const {
    for (const auto& e : fs::directory_iterator(path_ / "mta" / "mails")) {
      const std::string m = read(e.path());
      if (m.find("\nMessage-ID: " + id + "\n") != std::string::npos) return m;
    }
    return "";
  }
  /// The names in the mail box's folder.
  std::string fbb_names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_ / "fbb")) {
      std::string n = e.path().filename();
      if (n.find(".taken.") != std::string::npos) n = n.substr(0, n.find(".taken.") + 7) + "*";
      out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    std::string all;
    for (const std::string& n : out) all += n + " ";
    return all;
  }
  std::string taken() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(path_ / "fbb"))
      if (e.path().filename().string().find(".taken.") != std::string::npos) all += read(e.path());
    return all;
  }

 private:
  fs::path path_;
};

struct Ran {
  int status = -1;
  std::string out;
};

Ran run_program(const Feed& f, std::vector<std::string> args) {
  const std::string out_path = f / "out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Ran r;
  r.status = test_support::run_to_end(std::move(args), &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (r.status < 0) return r;
  r.out = read(out_path);
  return r;
}

Ran run(const Feed& f, const std::string& sendmail = "") { return run_program(f, f.command(sendmail)); }

using test_support::has_program;

}  // namespace

// The mail box's own forward file: two mails out, one note back, nothing left, and a second run
// that finds nothing to do.
TEST(OutboundRun, HandsOverAndNotes) {
  Feed f;
  write(f.forward(), mailbox_file());
  write(f.import_file(), "");
  const Ran r = run(f);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "outbound: 2 mails handed over, 1 note sent back, 0 messages kept\n");
  EXPECT_EQ(f.mails(), (std::map<std::string, int>{{"<BID0001@example.nl>", 1}, {"<BID0002@example.nl>", 1}}));
  EXPECT_EQ(read(f / "mta" / "calls"),
            "-i -f x0abc%x0bbs@example.nl -- user@example.org\n"
            "-i -f x0abc%x0bbs@example.nl -- other@example.net\n");
  const std::string second = f.mail_to("<BID0002@example.nl>");
  EXPECT_NE(second.find("\nSubject: A question\n"), std::string::npos) << second;
  EXPECT_TRUE(second.ends_with("\n\nbody text\n")) << second;
  const std::string import = read(f.import_file());
  EXPECT_TRUE(import.starts_with("SP X0DEF < INET $N")) << import;
  EXPECT_NE(import.find("\r\nNot sent: no address here\r\n"), std::string::npos) << import;
  EXPECT_EQ(f.fbb_names(), "mail.in ");

  const Ran again = run(f);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "outbound: 0 mails handed over, 0 notes sent back, 0 messages kept\n");
  EXPECT_EQ(f.mails().size(), 2u);
  EXPECT_EQ(read(f.import_file()), import);
}

// A mail system that does not take mail now, or is not there: the mails are kept, in the bytes
// the mail box wrote, and go out at the next run with what the mail box wrote since.
TEST(OutboundRun, MailSystemDownKeepsThem) {
  const struct {
    const char* status;
    const char* sendmail;  // nullptr: the test's own
    const char* why;
  } cases[] = {
      {"75", nullptr, "the mail system does not take mail now: queue file write error"},
      {"0", "/nonexistent/sendmail", "the mail system is not there: /nonexistent/sendmail: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Feed f;
    const std::string file = mailbox_file();
    write(f.forward(), file);
    write(f / "mta" / "status", c.status);
    const Ran r = run(f, c.sendmail ? c.sendmail : "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "outbound: 0 mails handed over, 1 note sent back, 2 messages kept (" + std::string(c.why) + ")\n");
    EXPECT_TRUE(f.mails().empty());
    // Kept as written: the first two messages of the file.
    EXPECT_EQ(f.taken(), file.substr(0, file.find("SP X0DEST @ INET < X0DEF")));
    // A mail system that failed once is not asked again for the next mail of the same run.
    const std::string calls = read(f / "mta" / "calls");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), c.sendmail ? 0 : 1);

    write(f.forward(), message("NEW1", "new@example.org", "Hi"));
    write(f / "mta" / "status", "0");
    const Ran next = run(f);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out, "outbound: 3 mails handed over, 0 notes sent back, 0 messages kept\n");
    EXPECT_EQ(f.mails(), (std::map<std::string, int>{{"<BID0001@example.nl>", 1},
                                                     {"<BID0002@example.nl>", 1},
                                                     {"<NEW1@example.nl>", 1}}));
    EXPECT_EQ(f.fbb_names(), "mail.in ");
  }
}

// A sendmail that never ends is stopped, and its mail kept for the next run.
TEST(OutboundRun, StuckMailSystemIsStopped) {
  Feed f;
  write(f.forward(), message("S1", "a@example.org", "x") + message("S2", "b@example.org", "x"));
  write(f / "mta" / "status", "stuck");
  std::vector<std::string> args = f.command();
  args.insert(args.end(), {"--sendmail-limit", "1"});
  const Ran stuck = run_program(f, args);
  EXPECT_EQ(stuck.status, 1) << stuck.out;
  EXPECT_EQ(stuck.out, "outbound: 0 mails handed over, 0 notes sent back, 2 messages kept (the mail system "
                       "does not take mail now: " + (f / "mta" / "sendmail").string() +
                       " did not end within 1 s and was stopped)\n");
  write(f / "mta" / "status", "0");
  const Ran r = run(f);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(f.mails(), (std::map<std::string, int>{{"<S1@example.nl>", 1}, {"<S2@example.nl>", 1}}));
}

// An address the mail system refuses at once: a note back with what it said.
TEST(OutboundRun, RefusedAddressIsNoted) {
  Feed f;
  write(f.forward(), message("R1", "refused@example.org", "Hi") + message("R2", "fine@example.org", "Hi"));
  const Ran r = run(f);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "outbound: 1 mail handed over, 1 note sent back, 0 messages kept\n");
  const std::string import = read(f.import_file());
  EXPECT_TRUE(import.starts_with("SP X0ABC < INET $N")) << import;
  EXPECT_NE(import.find("(5.1.1 <refused@example.org>: Recipient address\r\n"), std::string::npos) << import;
  EXPECT_EQ(f.mails().size(), 1u);
}

// The lock beside the forward file: one left by a dead run is removed; one of a live process
// keeps the forward file where it is.
TEST(OutboundRun, ForwardFileLock) {
  Feed f;
  write(f.forward(), mailbox_file());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open((f / "fbb" / "inet.lck").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    const std::string text = "mailfeed-deliver " + std::to_string(::getpid()) + "\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c;
  ::close(ready[1]);
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  const Ran held = run(f);
  EXPECT_EQ(held.status, 75) << held.out;
  EXPECT_NE(held.out.find("the forward file was not taken: the lock"), std::string::npos) << held.out;
  EXPECT_EQ(read(f.forward()), mailbox_file());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Its process has gone: the lock is the dead run's, and goes.
  const Ran r = run(f);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(f.mails().size(), 2u);
  EXPECT_EQ(f.fbb_names(), "mail.in ");
}

// Killed while the mail system takes a mail: that mail, and only that one, goes out a second
// time, with the same Message-ID.
TEST(OutboundRun, KilledWhileTheMailSystemTakesIt) {
  Feed f;
  write(f.forward(), message("K1", "a@example.org", "x") + message("K2", "b@example.org", "x"));
  write(f / "mta" / "status", "hang");
  std::vector<std::string> args = f.command();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  while (!fs::exists(f / "mta" / "started")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The hanging sendmail is the test's to end.
  ::kill(std::stoi(read(f / "mta" / "started")), SIGKILL);
  write(f / "mta" / "status", "0");
  const Ran r = run(f);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "outbound: 2 mails handed over, 0 notes sent back, 0 messages kept\n");
  EXPECT_EQ(f.mails(), (std::map<std::string, int>{{"<K1@example.nl>", 2}, {"<K2@example.nl>", 1}}));
}

// A run killed at each of its system calls, then run again: every message goes out or is noted,
// none twice but one whose hand-over the kill cut short, and nothing is left behind.
TEST(OutboundRun, KilledAtEverySystemCall) {
  if (!has_program("strace")) GTEST_SKIP() << "strace is not installed";
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", ((sanitizer ? sanitizer + ":"s : ""s) + "detect_leaks=0").c_str(), 1);
  const std::string file = mailbox_file() + message("R1", "refused@example.org", "x");
  const auto prepare = [&](const Feed& f) {
    write(f.forward(), file);
    write(f.import_file(), "");
  };
  Feed probe;
  prepare(probe);
  std::vector<std::string> counting = {"strace", "-qq", "-c", "-U", "name,calls", "-o", probe / "calls.count"};
  for (const std::string& a : probe.command()) counting.push_back(a);
  const Ran counted = run_program(probe, counting);
  ASSERT_EQ(counted.status, 0) << counted.out;
  std::vector<std::pair<std::string, int>> points;
  std::istringstream table(read(probe / "calls.count"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::string name;
    int calls = 0;
    if (!(words >> name >> calls) || name == "total" || name.starts_with("-")) continue;
    for (int n = 1; n <= calls; ++n) points.emplace_back(name, n);
  }
  ASSERT_GT(points.size(), 30u) << read(probe / "calls.count");

  const auto round = [&](const std::pair<std::string, int>& point) -> std::string {
    Feed f;
    prepare(f);
    std::vector<std::string> killing = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + point.first,
                                        "-e", "inject=" + point.first + ":signal=KILL:when=" + std::to_string(point.second)};
    for (const std::string& a : f.command()) killing.push_back(a);
    run_program(f, killing);
    // A child of the killed run (sendmail, mailfeed-deliver) may still be at work: waited for.
    const Ran again = run_program(f, f.command("", 20));
    if (again.status != 0) return "the run after: status " + std::to_string(again.status) + ": " + again.out;
    const std::map<std::string, int> mails = f.mails();
    int doubled = 0;
    for (const auto& [id, n] : mails) doubled += n - 1;
    if (mails.size() != 2 || !mails.count("<BID0001@example.nl>") || !mails.count("<BID0002@example.nl>") ||
        doubled > 1)
      return "mails: " + std::to_string(mails.size()) + " Message-IDs, " + std::to_string(doubled) + " doubled";
    // The two notes, once each: a batch delivered before is known to mailfeed-deliver's archive.
    const std::string import = read(f.import_file());
    std::size_t notes = 0;
    for (std::size_t at = import.find("SP "); at != std::string::npos; at = import.find("\r\nSP ", at + 1)) ++notes;
    if (notes != 2) return "notes: " + std::to_string(notes) + ": " + import;
    if (f.fbb_names() != "mail.in ") return "left beside the forward file: " + f.fbb_names();
    return "";
  };
  const std::size_t at_once = std::max(2u, std::thread::hardware_concurrency() / 2);
  for (std::size_t start = 0; start < points.size(); start += at_once) {
    std::vector<std::future<std::string>> rounds;
    for (std::size_t i = start; i < std::min(points.size(), start + at_once); ++i)
      rounds.push_back(std::async(std::launch::async, round, points[i]));
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      const auto& p = points[start + i];
      EXPECT_EQ(rounds[i].get(), "") << "killed at " << p.first << " call " << p.second;
    }
  }
}
