// The real mailfeed-run with the real tools on real folders: a site of its own in a temporary
// folder (spool, settings, working folder, mail box folder), the run as a user that is not root,
// hostile exports, exports still being written, two feeds into one import file, runs and
// deliveries killed, and what the run says of each.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "binary_runs.h"
#include "check_report.h"
#include "text.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

std::string read(const fs::path& p) { return faults::contents(p); }

// An export of the host's feed as orifeed1 reads it: one message per BID.
std::string host_message(const std::string& bid, const std::string& title = "Test") {
  return "Msg: 1041\r\nDate: 14-12-26 09:12\r\nFrom: PA3QRS\r\n\r\nTo  : PE1ABC @ PI8HGL.#NBO.NLD.EU\r\n"
         "BID : " + bid + "\r\nTitle: " + title + " " + bid + "\r\nFrom: PA3QRS@PI8HGL.#NBO.NLD.EU\r\n"
         "Hallo\r\nPath: !PI8HGL!\r\n73\r\nEnd Of Message\r\n/EX\r\n\r\n";
}
std::string host_export(int from, int to, const std::string& title = "Test") {
  std::string out;
  for (int i = from; i <= to; ++i) out += host_message("M" + std::to_string(i) + "_PA3QRS", title);
  return out;
}

// The messages of an import file, as the mail box reads it.
long long messages_in(const fs::path& import) {
  BidSet seen;
  long long n = 0;
  ImportCheck check(seen, [&](const Verdict& v) { n += v.number > 0 ? 1 : 0; });
  check.add(read(import));
  check.finish();
  return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs as root here are refused by the program, so the site is run as a user of no one's:
// its files belong to that user, and the test (root) reads everything.
constexpr uid_t kFeedUser = 47391;
bool as_root() { return ::geteuid() == 0; }

struct Ran {
  int status = -1;
  std::string out, err;
};

// A station: the tools in bin/, the settings in etc/, the spool, the working folders under
// state/, the mail box's folder mb/.
class Station {
 public:
  Station() {
    char name[] = "/tmp/mailfeed_run_XXXXXX";
    root_ = ::mkdtemp(name);
    fs::permissions(root_, fs::perms(0755));
    for (const char* folder : {"bin", "etc", "spool", "state", "mb"}) fs::create_directory(root_ / folder);
    for (const char* tool : {ORIFEED1_PROGRAM, MIRFEED1_PROGRAM, INETFEED_PROGRAM, CHECK_PROGRAM, DELIVER_PROGRAM}) {
      fs::create_symlink(tool, root_ / "bin" / fs::path(tool).filename());
    }
    own(root_ / "spool");
    own(root_ / "state");
    own(root_ / "mb");
  }
  ~Station() { fs::remove_all(root_); }
  fs::path operator/(const std::string& name) const { return root_ / name; }

  /// The feed's settings: TOOL, the site's IMPORT and EXPORT, a short SETTLE, and `more`.
  void feed(const std::string& feed, const std::string& tool, const std::string& more = "") const {
    faults::put_file(root_ / "etc" / (feed + ".conf"),
                     "TOOL=" + tool + "\nIMPORT=" + (root_ / "mb/mail.in").string() + "\nEXPORT=" +
                         export_of(feed).string() + "\n" +
                         (has(more, "SETTLE=") ? "" : "SETTLE=0\n") + more);
  }
  fs::path export_of(const std::string& feed) const { return root_ / "spool" / (feed + ".txt"); }
  fs::path work(const std::string& feed) const { return root_ / "state" / feed; }
  /// The export arrives as an exporter puts it: written aside, renamed to its name.
  void export_arrives(const std::string& feed, const std::string& bytes) const {
    const fs::path part = root_ / "spool" / ("." + feed + ".part");
    faults::put_file(part, bytes);
    own(part);
    fs::rename(part, export_of(feed));
  }
  static void own(const fs::path& p) {
    if (as_root()) (void)!::lchown(p.c_str(), kFeedUser, kFeedUser);
  }

  /// Starts mailfeed-run FEED as the service would, in a process group of its own.
  pid_t start(const std::string& feed, bool as_feed_user = true) {
    const pid_t pid = ::fork();
    if (pid != 0) {
      started_[pid] = feed;
      return pid;
    }
    ::setpgid(0, 0);
    const std::string out = (root_ / ("." + feed + ".out")).string();
    const std::string err = (root_ / ("." + feed + ".err")).string();
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(120);
    ::setenv("MAILFEED_RUN_BIN", (root_ / "bin").c_str(), 1);
    ::setenv("CONFIGURATION_DIRECTORY", (root_ / "etc").c_str(), 1);
    ::setenv("STATE_DIRECTORY", work(feed).c_str(), 1);
    if (as_feed_user && as_root()) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kFeedUser, kFeedUser, kFeedUser) != 0 ||
          ::setresuid(kFeedUser, kFeedUser, kFeedUser) != 0) {
        ::_exit(121);
      }
    }
    ::execl(RUN_PROGRAM, RUN_PROGRAM, feed.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }
  Ran finish(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Ran r;
    r.status = faults::status_of(status);
    const std::string feed = started_[pid];
    r.out = read(root_ / ("." + feed + ".out"));
    r.err = read(root_ / ("." + feed + ".err"));
    return r;
  }
  Ran run(const std::string& feed, bool as_feed_user = true) {
    return finish(start(feed, as_feed_user));
  }

  /// Every file and folder under `folder` that the feed's user cannot call its own, or that
  /// another may read.
  std::vector<std::string> not_private(const fs::path& folder) const {
    std::vector<std::string> wrong;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      struct stat st {};
      if (::lstat(e.path().c_str(), &st) != 0) continue;
      if ((as_root() && st.st_uid != kFeedUser) || (st.st_mode & 077) != 0) wrong.push_back(e.path());
    }
    return wrong;
  }
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path root_;
  std::map<pid_t, std::string> started_;  // the feed of each run started
};

// Waits for a condition a process brings about, up to a long deadline; never a fixed sleep.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

TEST(Run, DeliversAndArchivesPrivately) {
  Station site;
  site.feed("host", "orifeed1");
  site.export_arrives("host", read(SAMPLES_DIR "/export.txt"));
  const Ran r = site.run("host");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "host: orifeed1 " + site.export_of("host").string() + ": 2 messages delivered to " +
                             (site / "mb/mail.in").string() + ", 0 repeats of BIDs delivered there before (the "
                             "mail box drops them), 1 refused by the mail box; export archived as " +
                             site.work("host").string() + "/archive/host.txt."))
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(read(site / "mb/mail.in"), read(SAMPLES_DIR "/export.expected"));
  EXPECT_EQ(site.names(site / "spool"), std::vector<std::string>{});
  EXPECT_EQ(site.not_private(site.work("host")), std::vector<std::string>{});
  EXPECT_EQ(read(site / "mb/.mail.in.bids"), "1041_PA3QRS\nUNPROTO_MSG\n");

  const Ran again = site.run("host");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "host: no export at " + site.export_of("host").string() + ": nothing to convert\n");
}

// Only a regular file of one name is taken: a link to a private file or a device, a FIFO or a
// second name of another file is refused and moved aside, nothing delivered, and the next run
// finds the export path free.
TEST(Run, RefusesWhatIsNoRegularFile) {
  struct Case {
    std::string name;
    std::function<void(const Station&, const fs::path&)> make;
    std::string what;
  } cases[] = {
      {"link to a private file",
       [](const Station& s, const fs::path& p) {
         faults::put_file(s / "state/secret", host_export(1, 2));
         fs::create_symlink(s / "state/secret", p);
       },
       "a symbolic link"},
      {"link to /dev/zero", [](const Station&, const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "a symbolic link"},
      {"FIFO", [](const Station&, const fs::path& p) { ::mkfifo(p.c_str(), 0660); }, "a FIFO"},
      {"second name",
       [](const Station& s, const fs::path& p) {
         faults::put_file(s / "spool/other", host_export(1, 2));
         fs::create_hard_link(s / "spool/other", p);
       },
       "a file with 2 names"},
      {"folder", [](const Station&, const fs::path& p) { fs::create_directory(p); }, "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station site;
    site.feed("host", "orifeed1");
    c.make(site, site.export_of("host"));
    Station::own(site.export_of("host"));
    const Ran r = site.run("host");
    EXPECT_EQ(r.status, 66) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "host: " + site.export_of("host").string() + " is " + c.what +
                               ", no regular file: refused, nothing delivered; moved aside as " +
                               site.export_of("host").string() + ".refused-"))
        << r.out;
    EXPECT_FALSE(fs::exists(site / "mb/mail.in"));
    EXPECT_FALSE(fs::exists(site.export_of("host")));
    EXPECT_EQ(site.names(site.work("host") / "archive"), std::vector<std::string>{});
    const Ran next = site.run("host");
    EXPECT_EQ(next.status, 0) << next.out;
  }
}

// A writer that writes a message every 0.4 s: the run, started while it writes, waits until the
// export has stayed unchanged for the settle time and delivers all ten messages.
TEST(Run, WaitsForAnExportStillBeingWritten) {
  Station site;
  site.feed("host", "orifeed1", "SETTLE=2\n");
  std::thread writer([&] {
    const int fd = ::open(site.export_of("host").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0660);
    Station::own(site.export_of("host"));
    for (int i = 1; i <= 10; ++i) {
      const std::string m = host_message("M" + std::to_string(i) + "_PA3QRS");
      (void)!::write(fd, m.data(), m.size());
      std::this_thread::sleep_for(400ms);
    }
    ::close(fd);
  });
  std::this_thread::sleep_for(1s);
  const Ran r = site.run("host");
  writer.join();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, ": 10 messages delivered to ")) << r.out;
  EXPECT_EQ(messages_in(site / "mb/mail.in"), 10);
}

// A writer that keeps writing: given up after five settle times, the export left in place.
TEST(Run, LeavesAnExportThatKeepsChanging) {
  Station site;
  site.feed("host", "orifeed1", "SETTLE=1\n");
  site.export_arrives("host", host_message("M0_PA3QRS"));
  bool writing = true;
  std::thread writer([&] {
    for (int i = 1; writing; ++i) {
      const int fd = ::open(site.export_of("host").c_str(), O_WRONLY | O_APPEND);
      const std::string m = host_message("M" + std::to_string(i) + "_PA3QRS");
      (void)!::write(fd, m.data(), m.size());
      ::close(fd);
      std::this_thread::sleep_for(300ms);
    }
  });
  const Ran r = site.run("host");
  writing = false;
  writer.join();
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " is still being written (it changed within every 1 s for 5 s): not taken")) << r.out;
  EXPECT_TRUE(fs::exists(site.export_of("host")));
  EXPECT_FALSE(fs::exists(site / "mb/mail.in"));
}

// A writer that holds its descriptor and writes after the take: what was taken is delivered,
// what it wrote after waits for the next run, which delivers it; each message exactly once.
TEST(Run, KeepsWhatIsWrittenAfterTheTake) {
  Station site;
  site.feed("host", "orifeed1", "WAIT=60\n");
  const int fd = ::open(site.export_of("host").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0660);
  Station::own(site.export_of("host"));
  const std::string first = host_export(1, 2);
  ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // The mail box's own lock holds the delivery until the writer has written again.
  faults::put_file(site / "mb/mail.lck", "");
  const pid_t run = site.start("host");
  ASSERT_TRUE(wait_for([&] { return !fs::exists(site.export_of("host")); }));
  const std::string later = host_export(3, 4);
  ASSERT_EQ(::write(fd, later.data(), later.size()), static_cast<ssize_t>(later.size()));
  ::close(fd);
  fs::remove(site / "mb/mail.lck");
  const Ran r = site.finish(run);
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_TRUE(has(r.out, ": 2 messages delivered to ")) << r.out;
  EXPECT_TRUE(has(r.out, "; the export was written into after it was taken: the bytes added wait in " +
                             site.work("host").string() + "/taken/host.txt.taken-"))
      << r.out;
  const Ran next = site.run("host");
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(has(next.out, ": 2 messages delivered to ")) << next.out;
  EXPECT_EQ(messages_in(site / "mb/mail.in"), 4);
  EXPECT_EQ(read(site / "mb/.mail.in.bids"), "M1_PA3QRS\nM2_PA3QRS\nM3_PA3QRS\nM4_PA3QRS\n");
}

// Two feeds into one import file: the second feed's messages with BIDs the first delivered
// are named as repeats the mail box drops, whatever the mail box has taken meanwhile.
TEST(Run, NamesRepeatsOfAnotherFeed) {
  Station site;
  site.feed("north", "orifeed1");
  site.feed("south", "orifeed1");
  site.export_arrives("north", host_export(1, 3, "North"));
  EXPECT_TRUE(has(site.run("north").out, ": 3 messages delivered to "));
  fs::remove(site / "mb/mail.in");  // the mail box took them
  site.export_arrives("south", host_export(2, 5, "South"));
  const Ran r = site.run("south");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, ": 2 messages delivered to " + (site / "mb/mail.in").string() +
                             ", 2 repeats of BIDs delivered there before (the mail box drops them), 0 refused"))
      << r.out;
  EXPECT_TRUE(has(read(site.work("south") / "log" / site.names(site.work("south") / "log").front()),
                  "dropped: the BID \"M2_PA3QRS\" came before"));
}

// Text that holds no message is no night without mail; an empty export is.
TEST(Run, TextWithoutAMessage) {
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  struct Case {
    std::string bytes;
    int status;
    std::string line;
  } cases[] = {
      {noise, 65, " lines but no message in it: no export of orifeed1? Nothing delivered; export kept as "},
      {"Dear operator,\r\nthe export is late.\r\n", 65, ": 2 lines but no message in it"},
      {"", 0, ": no message in it, nothing delivered; export archived as "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Station site;
    site.feed("host", "orifeed1");
    site.export_arrives("host", c.bytes);
    const Ran r = site.run("host");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.line)) << r.out;
    EXPECT_FALSE(fs::exists(site / "mb/mail.in"));
  }
}

// mirfeed1's import file is read as mirfeed1 reads MIRFEED.CFG: an entry that names a path,
// however it is written, is refused before anything is converted.
TEST(Run, MirfeedOutputIsAPlainName) {
  const std::string head = "#CB-CALL\r\nNL14AB\r\n";
  const std::string tail = "#ROUTE\r\nMIRNET.NLD.EU\r\n#TEXTHEADER\r\nA text header line\r\n";
  struct Case {
    std::string cfg;
    int status;
  } cases[] = {
      {read(SAMPLES_DIR "/MIRFEED.CFG"), 0},
      {head + "#OUT\0PUT\r\nOUT.IMP\r\n#OUT\0PUT\r\n/tmp/elsewhere.imp\r\n"s + tail, 2},
      {head + "#OUTPUT\r\nOUT.IMP\r\n#OUTPUT\r\nC:\\MAIL\\x.imp\r\n" + tail, 2},
      {head + "#OUTPUT\rOUT.IMP\r../x.imp\r" + tail, 2},
      {head + "#OUTPUT\r\nEXPORT.TXT\r\n" + tail, 2},
      {head + "#OUTPUT\r\nOUT.IMP\r/tmp/elsewhere.imp\r\n" + tail, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.cfg));
    Station site;
    faults::put_file(site / "etc/MIRFEED.CFG", c.cfg);
    site.feed("mireon", "mirfeed1", "MIRFEED_CFG=" + (site / "etc/MIRFEED.CFG").string() + "\n");
    site.export_arrives("mireon", read(SAMPLES_DIR "/mirfeed-export.txt"));
    const Ran r = site.run("mireon");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(read(site / "mb/mail.in") == read(SAMPLES_DIR "/mirfeed-export.expected"));
    } else {
      EXPECT_TRUE(has(r.err, " for mailfeed-run\n")) << r.err;
      EXPECT_TRUE(fs::exists(site.export_of("mireon")));
      EXPECT_FALSE(fs::exists(site.work("mireon")));
      EXPECT_FALSE(fs::exists("/tmp/elsewhere.imp"));
    }
  }
}

// An Internet feed with FIT=yes runs inetfeed --fit: the mails it skips are named, and do not
// fail the run.
TEST(Run, InternetFeedFits) {
  Station site;
  site.feed("inet", "inetfeed", "FIT=yes\nCALL=PI8ABC\n");
  site.export_arrives("inet", read(FIT_CORPUS));
  const Ran r = site.run("inet");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "inet: inetfeed " + site.export_of("inet").string() + ": 52 messages delivered to ")) << r.out;
  EXPECT_TRUE(has(r.out, ", mails skipped by inetfeed --fit (named in the log ")) << r.out;
  const std::string log = r.out.substr(r.out.find("named in the log ") + 17);
  EXPECT_TRUE(has(read(log.substr(0, log.find(')'))), "skipped: no header"));
  EXPECT_EQ(messages_in(site / "mb/mail.in"), 57);
}

// SIGKILL to the whole run (as systemd kills a unit) at moments spread over it: the next runs
// deliver the export exactly once, and nothing of it stays behind.
TEST(Run, KilledRunsDeliverExactlyOnce) {
  const std::string exported = host_export(1, 40);
  for (int delay_ms : {0, 2, 5, 10, 20, 30, 45, 60, 80, 110, 150, 200, 300}) {
    SCOPED_TRACE(delay_ms);
    Station site;
    site.feed("host", "orifeed1");
    site.export_arrives("host", exported);
    const pid_t run = site.start("host");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(-run, SIGKILL);
    site.finish(run);
    for (int again = 0; again < 2; ++again) {
      const Ran r = site.run("host");
      EXPECT_TRUE(r.status == 0) << r.out << r.err;
    }
    EXPECT_EQ(messages_in(site / "mb/mail.in"), 40);
    EXPECT_EQ(site.names(site / "spool"), std::vector<std::string>{});
    EXPECT_EQ(site.names(site.work("host") / "taken"), std::vector<std::string>{});
    int exports_archived = 0;
    for (const std::string& name : site.names(site.work("host") / "archive")) {
      if (name.starts_with("host.txt.")) {
        ++exports_archived;
        EXPECT_EQ(read(site.work("host") / "archive" / name), exported);
      }
    }
    EXPECT_EQ(exports_archived, 1);
  }
}

// mailfeed-deliver killed before or after its delivery: the run asks the archive's record, and
// says whether the batch is in the import file; the next run delivers it once.
TEST(Run, KilledDeliveryToldByTheRecord) {
  struct Case {
    std::string script;
    std::string line;
    int status;
  } cases[] = {
      {"kill -KILL $$\n", "NOT delivered: mailfeed-deliver was ended by SIGKILL before it delivered the batch "
                          "(the archive's record has no delivery); export waits in ", 1},
      {"\"" DELIVER_PROGRAM "\" \"$@\"\nkill -KILL $$\n",
       ": 3 messages delivered to ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Station site;
    fs::remove(site / "bin/mailfeed-deliver");
    faults::put_file(site / "bin/mailfeed-deliver", "#!/bin/sh\n" + c.script);
    fs::permissions(site / "bin/mailfeed-deliver", fs::perms(0755));
    site.feed("host", "orifeed1");
    site.export_arrives("host", host_export(1, 3));
    const Ran r = site.run("host");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.line)) << r.out;
    if (c.line.starts_with(":")) {
      EXPECT_TRUE(has(r.out, "; mailfeed-deliver was ended by SIGKILL after it delivered the batch (the "
                             "archive's record says so)"))
          << r.out;
    }
    fs::remove(site / "bin/mailfeed-deliver");
    fs::create_symlink(DELIVER_PROGRAM, site / "bin/mailfeed-deliver");
    const Ran next = site.run("host");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(messages_in(site / "mb/mail.in"), 3);
  }
}

// A stop while the export settles: nothing taken, the export where it was.
TEST(Run, StoppedBeforeTheTake) {
  Station site;
  site.feed("host", "orifeed1", "SETTLE=30\n");
  site.export_arrives("host", host_export(1, 2));
  const pid_t run = site.start("host");
  ASSERT_TRUE(wait_for([&] { return fs::exists(site.work("host") / "archive"); }));
  ::kill(run, SIGTERM);
  const Ran r = site.finish(run);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "host: NOT delivered: stopped by SIGTERM before the export was taken; export waits in " +
                             site.export_of("host").string() + " for the next run"))
      << r.out;
  EXPECT_EQ(read(site.export_of("host")), host_export(1, 2));
}

// A working folder without room for the export's copy: the reason in the line, the export kept.
TEST(Run, FullWorkingFolder) {
  Station site;
  fs::create_directory(site.work("host"));
  faults::SmallDisk disk(site.work("host"), 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  Station::own(site.work("host"));
  site.feed("host", "orifeed1");
  site.export_arrives("host", host_export(1, 500));
  const Ran r = site.run("host");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "NOT delivered: cannot take the export into " + site.work("host").string() +
                             "/taken: cannot write ")) << r.out;
  EXPECT_TRUE(has(r.out, ": No space left on device; export waits in " + site.export_of("host").string()))
      << r.out;
  EXPECT_TRUE(read(site.export_of("host")) == host_export(1, 500));
}

// Refused before anything is touched: a run as root, settings that are wrong, an archive in
// a folder the run empties.
TEST(Run, Refusals) {
  Station site;
  site.export_arrives("host", host_export(1, 2));
  struct Case {
    std::string more;
    bool as_feed_user;
    int status;
    std::string error;
  } cases[] = {
      {"", false, 77, "mailfeed-run: host: not run as root, so that no file of the feed becomes root's; run "
                      "it as the feed's user: runuser -u mailfeed -- mailfeed-run host\n"},
      {"STRICT=yes \n", true, 2, "host.conf line 5: STRICT=\"yes \" ends in a blank"},
      {"SETTLE=601\n", true, 2, "host.conf line 4: SETTLE=601 is out of range: 0 to 600 seconds"},
      {"TOOL=mirfeed1\n", true, 2, "host.conf line 5: TOOL is set on line 1 already: give it once"},
      {"ARCHIVE=" + site.work("host").string() + "/run\n", true, 2, "is a folder the run empties"},
      {"ARCHIVE=" + (site / "spool/archive").string() + "\n", true, 2, "is a folder the run empties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    if (!c.as_feed_user && !as_root()) continue;
    site.feed("host", "orifeed1", c.more);
    const Ran r = site.run("host", c.as_feed_user);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(has(r.err, c.error)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(site.work("host")));
    EXPECT_EQ(read(site.export_of("host")), host_export(1, 2));
  }
}

// A stop during the conversion, sent to every process of the run (as systemd stops a unit) or
// to the run alone (which hands it on to the tool): nothing delivered, the export waits for the
// next run, which delivers it.
TEST(Run, StoppedDuringTheConversion) {
  for (bool whole_group : {true, false}) {
    SCOPED_TRACE(whole_group);
    Station site;
    fs::remove(site / "bin/orifeed1");
    faults::put_file(site / "bin/orifeed1", "#!/bin/sh\n: > started\nexec sleep 60\n");
    fs::permissions(site / "bin/orifeed1", fs::perms(0755));
    site.feed("host", "orifeed1");
    site.export_arrives("host", host_export(1, 3));
    const pid_t run = site.start("host");
    ASSERT_TRUE(wait_for([&] { return fs::exists(site.work("host") / "run/started"); }));
    ::kill(whole_group ? -run : run, SIGTERM);
    const Ran r = site.finish(run);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "host: NOT delivered: stopped by SIGTERM during the conversion (orifeed1 was "
                           "ended by SIGTERM); export waits in " + site.work("host").string() +
                           "/taken/host.txt.taken-"))
        << r.out;
    EXPECT_FALSE(fs::exists(site / "mb/mail.in"));
    fs::remove(site / "bin/orifeed1");
    fs::create_symlink(ORIFEED1_PROGRAM, site / "bin/orifeed1");
    const Ran next = site.run("host");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(messages_in(site / "mb/mail.in"), 3);
  }
}

// What a killed run of the old form left beside the export, EXPORT.taken-TIME, is taken up.
TEST(Run, TakesUpWhatEarlierRunsLeft) {
  Station site;
  site.feed("host", "orifeed1");
  const fs::path left = site / "spool/host.txt.taken-20261231-010203-999";
  faults::put_file(left, host_export(1, 2));
  Station::own(left);
  site.export_arrives("host", host_export(3, 5));
  const Ran r = site.run("host");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "host: orifeed1 " + left.string() + ": 2 messages delivered to ")) << r.out;
  EXPECT_TRUE(has(r.out, "host: orifeed1 " + site.export_of("host").string() + ": 3 messages delivered to "))
      << r.out;
  EXPECT_EQ(messages_in(site / "mb/mail.in"), 5);
  EXPECT_EQ(site.names(site / "spool"), std::vector<std::string>{});
}

// Two feeds with the same BIDs run at once into one import file: the BID history is theirs in
// turn, so one delivers the messages and the other names them as repeats, whichever is first.
TEST(Run, FeedsIntoOneImportFileTakeTurns) {
  Station site;
  site.feed("north", "orifeed1", "WAIT=60\n");
  site.feed("south", "orifeed1", "WAIT=60\n");
  site.export_arrives("north", host_export(1, 3, "North"));
  site.export_arrives("south", host_export(1, 3, "South"));
  // The mail box's own lock holds the first delivery while the second run starts.
  faults::put_file(site / "mb/mail.lck", "");
  const pid_t north = site.start("north");
  const pid_t south = site.start("south");
  ASSERT_TRUE(wait_for([&] {
    return !fs::exists(site.export_of("north")) && !fs::exists(site.export_of("south"));
  }));
  fs::remove(site / "mb/mail.lck");
  const std::string lines = site.finish(north).out + site.finish(south).out;
  EXPECT_TRUE(has(lines, ": 3 messages delivered to " + (site / "mb/mail.in").string() + ", 0 repeats"))
      << lines;
  EXPECT_TRUE(has(lines, ": 0 messages delivered to " + (site / "mb/mail.in").string() +
                             ", 3 repeats of BIDs delivered there before"))
      << lines;
  EXPECT_EQ(read(site / "mb/.mail.in.bids"), "M1_PA3QRS\nM2_PA3QRS\nM3_PA3QRS\n");
}

// A run killed alone while its delivery waits for the mail box's lock: the delivery goes on
// and holds the feed's lock, so no run starts beside it; the run after it finds the batch
// delivered and archives the export, the messages in the import file once.
TEST(Run, DeliveryOutlivingAKilledRun) {
  Station site;
  site.feed("host", "orifeed1", "WAIT=60\n");
  site.export_arrives("host", host_export(1, 3));
  faults::put_file(site / "mb/mail.lck", "");
  const pid_t run = site.start("host");
  ASSERT_TRUE(wait_for([&] {
    const std::vector<std::string> logs = site.names(site.work("host") / "log");
    return !logs.empty() &&
           has(read(site.work("host") / "log" / logs.front()), "== mailfeed-deliver");
  }));
  ::kill(run, SIGKILL);
  site.finish(run);
  const Ran beside = site.run("host");
  EXPECT_EQ(beside.status, 75) << beside.out << beside.err;
  fs::remove(site / "mb/mail.lck");
  ASSERT_TRUE(wait_for([&] { return fs::exists(site / "mb/mail.in") && !fs::exists(site / "mb/mail.lck"); }));
  Ran next;
  ASSERT_TRUE(wait_for([&] { return (next = site.run("host")).status != 75; }));
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(has(next.out, ": 3 messages delivered to ")) << next.out;
  EXPECT_TRUE(has(next.out, "; delivered by an earlier run that was stopped before it archived the export"))
      << next.out;
  EXPECT_EQ(messages_in(site / "mb/mail.in"), 3);
  EXPECT_EQ(site.names(site.work("host") / "taken"), std::vector<std::string>{});
}
