// The real mailfeed-deliver on real files in a temporary folder: the import file kept, locks
// held by live processes and left by dead ones, the archive, refusals, and a delivery killed at
// each of its system calls.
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
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "binary_runs.h"
#include "program_runs.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string message(const std::string& bid, bool ended = true) {
  return "SB ALL@NLD <PA3QRS $" + bid + "\r\nTitle " + bid + "\r\ntext of " + bid + "\r\n" +
         (ended ? "/EX\r\n" : "");
}

std::string read(const fs::path& p) { return faults::contents(p); }
void write(const fs::path& p, const std::string& bytes) { faults::put_file(p, bytes); }

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/mailfeed_deliver_XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }
  /// The names in the folder, hidden ones too.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_ / sub)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

struct Ran {
  int status = -1;
  std::string err;
};

// Runs a program to its end, its standard error caught in a file of the folder.
Ran run_program(const Folder& f, std::vector<std::string> args) {
  const std::string err_path = f / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Ran r;
  r.status = test_support::run_to_end(std::move(args), &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (r.status < 0) return r;
  r.err = read(err_path);
  fs::remove(err_path);
  return r;
}

Ran deliver(const Folder& f, std::vector<std::string> args) {
  args.insert(args.begin(), DELIVER_PROGRAM);
  return run_program(f, std::move(args));
}

// A process that holds the lock `path` as a live delivery does: its own id in it, an flock
// on it. It ends when the test ends it, and leaves the lock behind as a killed one would.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
      const std::string text = "mailfeed-deliver " + std::to_string(::getpid()) + "\n";
      if (fd < 0 || ::write(fd, text.data(), text.size()) < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    char c;
    ::close(ready[1]);
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
  }
  ~LockHolder() { end(); }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The byte-wise FNV-1a hash the earlier version recorded, computed here on its own.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return hash;
}

using test_support::has_program;

}  // namespace

TEST(Deliver, KeepsTheImportFileAndItsMode) {
  Folder f;
  fs::create_directory(f / "mb");
  write(f / "mb/mail.in", message("OLD1"));
  fs::permissions(f / "mb/mail.in", fs::perms(0640));
  write(f / "a.in", message("A1") + message("A2"));
  write(f / "b.in", message("B1"));
  const Ran r = deliver(f, {f / "a.in", f / "b.in", f / "mb/mail.in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(f / "mb/mail.in"), message("OLD1") + message("A1") + message("A2") + message("B1"));
  EXPECT_EQ(fs::status(f / "mb/mail.in").permissions(), fs::perms(0640));
  EXPECT_EQ(f.names("mb"), std::vector<std::string>{"mail.in"});  // no lock, no temporary file
  EXPECT_EQ(r.err, "mailfeed-deliver: " + (f / "a.in").string() + ": 2 messages delivered to " +
                       (f / "mb/mail.in").string() + " behind 1 message not taken yet\nmailfeed-deliver: " +
                       (f / "b.in").string() + ": 1 message delivered to " + (f / "mb/mail.in").string() +
                       " behind 3 messages not taken yet\n");
  // Without --archive the batches stay where they are.
  EXPECT_TRUE(fs::exists(f / "a.in"));

  // A new import file, and -q: no line for a batch delivered whole.
  write(f / "c.in", message("C1"));
  const Ran q = deliver(f, {"-q", f / "c.in", f / "mb/new.in"});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.err, "");
  EXPECT_EQ(read(f / "mb/new.in"), message("C1"));
}

TEST(Deliver, WaitsForALockThatStands) {
  Folder f;
  write(f / "mail.in", message("OLD1"));
  write(f / "a.in", message("A1"));
  struct Case {
    std::string name;
    bool ours;  // a live delivery's lock, else the mail box's (empty)
  } cases[] = {{"the mail box's lock", false}, {"a live delivery's lock", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<LockHolder> holder;
    if (c.ours) {
      holder.emplace(f / "mail.lck");
    } else {
      write(f / "mail.lck", "");
    }
    const Ran r = deliver(f, {"--wait", "1", f / "a.in", f / "mail.in"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(": not delivered: the lock " + (f / "mail.lck").string() + " of " +
                         (c.ours ? "mailfeed-deliver (process " : "the mail box still stands after 1 s")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read(f / "mail.in"), message("OLD1"));
    EXPECT_EQ(read(f / "a.in"), message("A1"));
    EXPECT_TRUE(fs::exists(f / "mail.lck"));  // not taken away
    if (holder) holder->end();
    if (!c.ours) fs::remove(f / "mail.lck");
  }
  // The lock of the delivery that was killed above: removed by the next one.
  ASSERT_TRUE(fs::exists(f / "mail.lck"));
  const Ran r = deliver(f, {"--wait", "0", f / "a.in", f / "mail.in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(f / "mail.in"), message("OLD1") + message("A1"));
  EXPECT_FALSE(fs::exists(f / "mail.lck"));

  // A lock that goes while the delivery waits: it delivers then. The wait is in seconds: the
  // lock goes a second and a half in, long after a wait of 20 milliseconds would have ended.
  write(f / "mail.lck", "");
  std::thread remover([&] {
    while (!fs::exists(f / ".stderr")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    fs::remove(f / "mail.lck");
  });
  const Ran later = deliver(f, {"--wait", "20", f / "a.in", f / "mail.in"});
  remover.join();
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(read(f / "mail.in"), message("OLD1") + message("A1") + message("A1"));
}

TEST(Deliver, RefusesAndArchives) {
  Folder f;
  fs::create_directory(f / "done");
  write(f / "a.in", message("A1") + message("A2"));
  write(f / "cut.in", message("C1") + message("C2", false));
  write(f / "twice.in", message("T1") + message("T1"));
  Ran r = deliver(f, {"--strict", "--archive", f / "done", f / "a.in", f / "cut.in", f / "twice.in",
                      f / "mail.in"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(read(f / "mail.in"), message("A1") + message("A2"));
  EXPECT_NE(r.err.find("cut.in: refused, not delivered: not whole: the file ends inside message 2 (no /EX"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("twice.in: refused, not delivered: --strict: 1 message of 2 will be dropped"), std::string::npos) << r.err;
  // The refused batches stay; the delivered one is in the archive under the time of delivery.
  EXPECT_TRUE(fs::exists(f / "cut.in"));
  EXPECT_TRUE(fs::exists(f / "twice.in"));
  EXPECT_FALSE(fs::exists(f / "a.in"));
  const std::vector<std::string> archived = f.names("done");
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(archived[0], ".delivered");
  EXPECT_TRUE(archived[1].starts_with("a.in.20")) << archived[1];
  EXPECT_EQ(read(f / "done" / archived[1]), message("A1") + message("A2"));

  // The same batch again, under another name: refused; without --strict a batch with a BID
  // twice goes, and says what the mail box will drop.
  write(f / "again.in", message("A1") + message("A2"));
  r = deliver(f, {"--archive=" + (f / "done").string(), f / "again.in", f / "twice.in", f / "mail.in"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("again.in: refused, not delivered: delivered before (archived as " +
                       (f / "done" / archived[1]).string() + ")"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("twice.in: 2 messages delivered to " + (f / "mail.in").string() +
                       " behind 2 messages not taken yet; 1 message of 2 will be dropped by the mail box, the first (line 5): the BID \"T1\" came before; archived as "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read(f / "mail.in"), message("A1") + message("A2") + message("T1") + message("T1"));
  EXPECT_TRUE(fs::exists(f / "again.in"));
}

// A BID that stands in the import file already, not taken yet: the mail box will drop the
// batch's message of that BID, and --strict refuses the batch for it.
TEST(Deliver, ABidAheadInTheImportFile) {
  Folder f;
  write(f / "mail.in", message("X1"));
  write(f / "a.in", message("X1") + message("A2"));
  Ran r = deliver(f, {"--strict", f / "a.in", f / "mail.in"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("a.in: refused, not delivered: --strict: 1 message of 2 will be dropped by the mail box, the first (line 1): the BID \"X1\" came before"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read(f / "mail.in"), message("X1"));
}

TEST(Deliver, Failures) {
  Folder f;
  fs::create_directory(f / "folder");
  write(f / "a.in", message("A1"));
  write(f / "mail.in", message("OLD1"));
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err_part;
  } cases[] = {
      {"a folder as batch", {f / "folder", f / "a.in", f / "mail.in"}, 4, "folder: cannot be read: is a folder; not delivered"},
      {"a missing batch", {f / "gone.in", f / "mail.in"}, 4, "gone.in: cannot be read: No such file or directory"},
      {"the import file as batch", {f / "mail.in", f / "mail.in"}, 2, "mail.in: is the import file itself"},
      {"no import folder", {f / "a.in", f / "none/mail.in"}, 4, "a.in: not delivered: the import file's folder"},
      {"a folder as import file", {f / "a.in", f / "folder"}, 4, "a.in: not delivered: "},
      {"an archive that is no folder", {"--archive", f / "a.in", f / "a.in", f / "mail.in"}, 4, "is not a folder; nothing delivered"},
      {"a usage error", {"--wait", "soon", f / "a.in", f / "mail.in"}, 2, "--wait takes a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = deliver(f, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(read(f / "mail.in"), c.name == "a folder as batch" ? message("OLD1") + message("A1") : message("OLD1"));
    write(f / "mail.in", message("OLD1"));
    EXPECT_FALSE(fs::exists(f / "mail.lck"));
  }
}

// SIGTERM while it waits for the mail box's lock: it ends by the signal and changes nothing.
TEST(Deliver, StoppedWhileItWaits) {
  Folder f;
  write(f / "mail.in", message("OLD1"));
  write(f / "mail.lck", "");
  write(f / "a.in", message("A1"));
  std::vector<std::string> args = {DELIVER_PROGRAM, "--wait", "600", f / "a.in", f / "mail.in"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Asleep in its wait: the program runs (not the test's copy before exec) and sleeps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const fs::path proc = "/proc/" + std::to_string(pid);
  while (std::chrono::steady_clock::now() < deadline &&
         !(read(proc / "comm").starts_with("mailfeed-deliv") && read(proc / "wchan").find("sleep") != std::string::npos)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(read(f / "mail.in"), message("OLD1"));
  EXPECT_EQ(read(f / "a.in"), message("A1"));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a.in", "mail.in", "mail.lck"}));
}

TEST(Deliver, FullDisk) {
  Folder f;
  faults::SmallDisk disk(f / "disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string old, batch;
  for (int i = 0; old.size() < 40000; ++i) old += message("OLD" + std::to_string(i));
  for (int i = 0; batch.size() < 30000; ++i) batch += message("NEW" + std::to_string(i));
  write(f / "disk/mail.in", old);
  write(f / "a.in", batch);
  const Ran r = deliver(f, {f / "a.in", f / "disk/mail.in"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("a.in: not delivered: cannot write beside the import file: No space left on "
                       "device; the import file is as it was"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read(f / "disk/mail.in"), old);
  EXPECT_EQ(f.names("disk"), std::vector<std::string>{"mail.in"});
  EXPECT_EQ(read(f / "a.in"), batch);
}

// A batch delivered whose archive cannot take it (a full disk): status 5, graver than a refusal
// beside it; the batch stays where it was, and offered again it is not delivered twice.
TEST(Deliver, DeliveredButNotArchived) {
  Folder f;
  faults::SmallDisk disk(f / "done", 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string batch;
  for (int i = 0; batch.size() < 100000; ++i) batch += message("A" + std::to_string(i));
  write(f / "a.in", batch);
  write(f / "cut.in", message("C1", false));
  Ran r = deliver(f, {"--archive", f / "done", f / "cut.in", f / "a.in", f / "mail.in"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("a.in: delivered, but not archived: " + (f / "done").string()), std::string::npos) << r.err;
  EXPECT_EQ(read(f / "mail.in"), batch);
  EXPECT_EQ(read(f / "a.in"), batch);
  r = deliver(f, {"--archive", f / "done", f / "a.in", f / "mail.in"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("a.in: delivered before, but not archived: "), std::string::npos) << r.err;
  EXPECT_EQ(read(f / "mail.in"), batch);
  // --help names the status.
  std::string help;
  if (FILE* out = ::popen((std::string(DELIVER_PROGRAM) + " --help").c_str(), "r")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, out)) > 0;) help.append(block, n);
    ::pclose(out);
  }
  EXPECT_NE(help.find("; 5 a batch delivered,\nbut not archived."), std::string::npos) << help;
}

// A record written by the earlier version (the FNV-1a hash of the batch, no version mark)
// still refuses the batch it names.
TEST(Deliver, RecordOfTheEarlierVersion) {
  Folder f;
  fs::create_directory(f / "done");
  const std::string batch = message("A1") + message("A2");
  write(f / "a.in", batch);
  write(f / "done/a.in.20261226T010000Z", batch);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(batch)));
  write(f / "done/.delivered", std::string(hash) + " " + std::to_string(batch.size()) + " a.in.20261226T010000Z\n");
  const Ran r = deliver(f, {"--archive", f / "done", f / "a.in", f / "mail.in"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("a.in: refused, not delivered: delivered before (archived as " +
                       (f / "done/a.in.20261226T010000Z").string() + ")"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(f / "mail.in"));
}

// Killed at each of its system calls in turn (strace injects SIGKILL at the Nth call of one
// kind), a delivery leaves the import file as it was or with the whole batch behind it; the
// batch delivered again, as a pipeline does with a batch left where it was, then stands in the
// import file and in the archive's record exactly once, and nothing is left that blocks or
// litters the next delivery.
TEST(Deliver, KilledAtEverySystemCall) {
  if (!has_program("strace")) GTEST_SKIP() << "strace is not installed";
  // LeakSanitizer cannot work in a traced process; a sanitizer build keeps its other checks.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", ((sanitizer ? sanitizer + ":"s : ""s) + "detect_leaks=0").c_str(), 1);
  const std::string old = message("OLD1"), batch = message("A1") + message("A2");
  auto prepare = [&](const Folder& f) {
    write(f / "a.in", batch);
    write(f / "mail.in", old);
    fs::create_directory(f / "done");
  };
  auto delivery = [&](const Folder& f) {
    return std::vector<std::string>{DELIVER_PROGRAM, "--wait", "0", "--archive", f / "done", f / "a.in", f / "mail.in"};
  };
  // The system calls of one whole run, counted by kind.
  Folder probe;
  prepare(probe);
  std::vector<std::string> counting = {"strace", "-f", "-qq", "-c", "-U", "name,calls", "-o", probe / "calls"};
  for (const std::string& a : delivery(probe)) counting.push_back(a);
  const Ran counted = run_program(probe, counting);
  ASSERT_EQ(counted.status, 0) << counted.err;
  std::vector<std::pair<std::string, int>> points;
  std::istringstream table(read(probe / "calls"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::string name;
    int calls = 0;
    if (!(words >> name >> calls) || name == "total" || name.starts_with("-")) continue;
    for (int n = 1; n <= calls; ++n) points.emplace_back(name, n);
  }
  ASSERT_GT(points.size(), 20u) << read(probe / "calls");

  auto round = [&](const std::pair<std::string, int>& point) -> std::string {
    Folder f;
    prepare(f);
    std::vector<std::string> killing = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + point.first,
                                        "-e", "inject=" + point.first + ":signal=KILL:when=" + std::to_string(point.second)};
    for (const std::string& a : delivery(f)) killing.push_back(a);
    const Ran killed = run_program(f, killing);
    const std::string after = read(f / "mail.in");
    if (after != old && after != old + batch) return "a part of the batch: " + after;
    if (fs::exists(f / "a.in")) {
      const Ran again = run_program(f, delivery(f));
      if (again.status != 0) return "delivered again: status " + std::to_string(again.status) + ": " + again.err;
    }
    if (read(f / "mail.in") != old + batch) {
      return "not exactly once (killed with status " + std::to_string(killed.status) + "): " + read(f / "mail.in");
    }
    const std::string record = read(f / "done/.delivered");
    if (std::count(record.begin(), record.end(), '\n') != 1) return "the record holds the batch " + record;
    write(f / "b.in", message("B1"));
    const Ran next = run_program(f, {DELIVER_PROGRAM, "--wait", "0", f / "b.in", f / "mail.in"});
    if (next.status != 0) return "the next delivery: status " + std::to_string(next.status) + ": " + next.err;
    if (read(f / "mail.in") != old + batch + message("B1")) return "the next delivery lost bytes";
    std::string left;
    for (const std::string& n : f.names()) left += n + " ";
    for (const std::string& n : f.names("done")) left += "done/" + n.substr(0, 5) + " ";
    if (left != "b.in done mail.in done/.deli done/a.in. ") return "left behind: " + left;
    return "";
  };
  // Several rounds at once: each mostly waits.
  const std::size_t at_once = std::max(2u, std::thread::hardware_concurrency() / 2);
  for (std::size_t start = 0; start < points.size(); start += at_once) {
    std::vector<std::future<std::string>> rounds;
    for (std::size_t i = start; i < std::min(points.size(), start + at_once); ++i) {
      rounds.push_back(std::async(std::launch::async, round, points[i]));
    }
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      const auto& p = points[start + i];
      EXPECT_EQ(rounds[i].get(), "") << "killed at " << p.first << " call " << p.second;
    }
  }
}

// Delivered, but the archive (a small disk of its own) has no room for the batch: a status of
// its own, so that a caller knows the batch is in the import file and must not be sent again.
TEST(Deliver, DeliveredIntoAFullArchiveIsNotArchived) {
  Folder f;
  faults::SmallDisk disk(f / "archive", 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  write(f / "archive/filler", std::string(52 * 1024, 'x'));
  std::string batch;
  for (int i = 0; batch.size() < 30000; ++i) batch += message("NEW" + std::to_string(i));
  write(f / "a.in", batch);
  const Ran r = deliver(f, {"--archive", f / "archive", f / "a.in", f / "mail.in"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("a.in: delivered, but not archived: "), std::string::npos) << r.err;
  EXPECT_EQ(read(f / "mail.in"), batch);
  EXPECT_EQ(read(f / "a.in"), batch);
}
