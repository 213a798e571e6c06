// The import file handed over whole, under real runs of the tools: a reader that polls it while
// a run is fed slowly, a kill in mid-run and the leftover it leaves, a second run on the same
// import file, the mode and owner of a replaced file, symbolic links, and the files that are
// written in place.
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "each_tool.h"
#include "hand_over.h"

namespace faults {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kOld = "the import file of an earlier run\r\n";

// An input whose import file takes many blocks.
std::string long_input(const Tool& tool, unsigned seed) {
  std::string input;
  while (input.size() < 24 * 1024) input += make_input(tool, seed++).bytes();
  return input;
}

// The bytes of a file as they should be; a failure shows where they part.
testing::AssertionResult same_bytes(const std::string& got, std::string_view want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return testing::AssertionFailure()
         << got.size() << " bytes, not " << want.size() << "; from byte " << at << ": "
         << shown(std::string_view(got).substr(at), 60) << " where "
         << shown(want.substr(at), 60) << " belongs";
}

// Waits until `ready` holds; false when it never did, which only a hang should cause.
bool wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The temporary files beside the import file, and with them its lock file.
std::vector<std::string> temporaries(const fs::path& import_file, bool with_lock = false) {
  std::vector<std::string> found;
  const std::string import_name = import_file.filename().string();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(import_file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (is_temporary_of(name, import_name) || (with_lock && name == lock_name(import_name))) {
      found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> companions(const fs::path& import_file) {
  return temporaries(import_file, true);
}

// Bytes in the temporary files beside the import file: what a run has written so far.
uintmax_t written_so_far(const fs::path& import_file) {
  uintmax_t bytes = 0;
  for (const std::string& name : temporaries(import_file)) {
    std::error_code error;
    const uintmax_t size = fs::file_size(import_file.parent_path() / name, error);
    if (!error) bytes += size;
  }
  return bytes;
}

// A run whose input is a FIFO that the test feeds, so that it lasts until the test ends it.
class FedRun {
 public:
  /// Starts the tool; as `user` when one is given (the test then runs as root).
  FedRun(const Tool& tool, const fs::path& folder, std::optional<uid_t> user = std::nullopt)
      : folder_(folder),
        fifo_(fs::weakly_canonical(folder / "IN.TXT")),
        binary_(fs::canonical(tool.binary)) {
    fs::remove(fifo_);
    if (::mkfifo(fifo_.c_str(), 0644) != 0) std::abort();
    // Open for reading too, so that this never waits for the tool, and the tool meets the end
    // of its input only when the test closes it.
    fifo_fd_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    put_file(folder / ".fed_keys", tool.keys);
    const int keys_fd = ::open((folder / ".fed_keys").c_str(), O_RDONLY | O_CLOEXEC);
    const int out_fd = ::open((folder / ".fed_screen").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 ||
                   ::setuid(*user) != 0)) {
        ::_exit(124);
      }
      become_tool(tool, folder, keys_fd, out_fd, out_fd, std::nullopt);
    }
    ::close(keys_fd);
    ::close(out_fd);
  }
  ~FedRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fifo_fd_ >= 0) ::close(fifo_fd_);
  }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fifo_fd_, bytes.data(), bytes.size());
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }

  /// True once the run has taken in all it was fed and waits for more: nothing is left in the
  /// FIFO, and the tool sits in a read. What it has written stays as it is until it is fed.
  bool waits_for_input() const {
    int waiting = 0;
    if (::ioctl(fifo_fd_, FIONREAD, &waiting) != 0 || waiting != 0) return false;
    std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    return call >> number && number == SYS_read;
  }

  /// Ends the input and waits for the end of the run. The end comes once the tool has the
  /// FIFO open: closed before, the FIFO would drop what it holds.
  Ended finish() {
    wait_until([&] { return has_input_open(); });
    ::close(fifo_fd_);
    fifo_fd_ = -1;
    return wait();
  }

  pid_t pid() const { return pid_; }

  Ended kill(int signal_number) {
    ::kill(pid_, signal_number);
    return wait();
  }

 private:
  // The tool itself, not the child before it became the tool, has the FIFO open; or it has
  // ended already.
  bool has_input_open() const {
    const fs::path process = "/proc/" + std::to_string(pid_);
    std::error_code error;
    if (fs::read_symlink(process / "exe", error) != binary_) return error.value() == ENOENT;
    for (const auto& entry : fs::directory_iterator(process / "fd", error)) {
      std::error_code gone;
      if (fs::read_symlink(entry.path(), gone) == fifo_) return true;
    }
    return error.value() == ENOENT;
  }

  Ended wait() {
    int wait_status = 0;
    ::waitpid(pid_, &wait_status, 0);
    pid_ = -1;
    Ended ended;
    ended.status = status_of(wait_status);
    ended.screen = contents(folder_ / ".fed_screen");
    if (ended.status == 255) ended.message = report_message(ended.screen);
    return ended;
  }

  fs::path folder_;
  fs::path fifo_;
  fs::path binary_;
  int fifo_fd_ = -1;
  pid_t pid_ = -1;
};

class HandOver : public EachTool {};

// Feeds the first half of the input and waits until the run has taken it in and wants more;
// by then it has written blocks of it.
testing::AssertionResult fed_first_half(FedRun& fed, std::string_view input,
                                        const fs::path& import_file) {
  fed.feed(input.substr(0, input.size() / 2));
  if (!wait_until([&] { return fed.waits_for_input(); })) {
    return testing::AssertionFailure() << "the run never took in the first half";
  }
  if (written_so_far(import_file) == 0) return testing::AssertionFailure() << "nothing written";
  return testing::AssertionSuccess();
}

// A reader that polls the import file while a run is fed slowly, as a mail box does: whenever
// the run has written more blocks, the import file is still the old one, and a reader that
// polls without a pause sees only the old file or the whole new one, never a part.
TEST_P(HandOver, PollingReaderSeesOldOrWhole) {
  Folder folder("hand_over_poll");
  const std::string input = long_input(tool(), 500);
  const std::string whole = reference_run(tool(), input).output;
  tool().prepare(folder.path(), "");
  const fs::path import_file = tool().output_in(folder.path());
  put_file(import_file, kOld);

  std::mutex seen_mutex;
  std::set<std::string> seen;
  const auto has_seen = [&](const std::string& content) {
    const std::lock_guard<std::mutex> lock(seen_mutex);
    return seen.contains(content);
  };
  std::jthread poller([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::string content = contents(import_file);
      const std::lock_guard<std::mutex> lock(seen_mutex);
      seen.insert(std::move(content));
    }
  });
  FedRun fed(tool(), folder.path());
  const size_t step = input.size() / 6;
  for (size_t at = 0; at < input.size(); at += step) {
    const uintmax_t before = written_so_far(import_file);
    fed.feed(std::string_view(input).substr(at, step));
    if (at + step >= input.size()) break;
    // Blocks of this part have reached the run's file: the mail box would still read the old.
    ASSERT_TRUE(wait_until([&] { return written_so_far(import_file) > before; }))
        << "the run wrote nothing of part " << at / step + 1;
    EXPECT_TRUE(same_bytes(contents(import_file), kOld))
        << "after " << written_so_far(import_file) << " bytes";
  }
  const Ended ended = fed.finish();
  // The poller has seen the whole file at least once before it stops.
  wait_until([&] { return has_seen(whole); });
  poller.request_stop();
  poller.join();

  EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
  EXPECT_TRUE(same_bytes(contents(import_file), whole));
  for (const std::string& content : seen) {
    EXPECT_TRUE(content == kOld || content == whole)
        << "the reader saw " << content.size() << " bytes: " << shown(content);
  }
  EXPECT_EQ(companions(import_file), std::vector<std::string>{});
}

// The mail box takes the import file and deletes it while a run writes the next one: the run's
// file takes the name when the run ends, whole, and no line is lost.
TEST_P(HandOver, ImportFileTakenDuringTheRun) {
  Folder folder("hand_over_taken");
  const std::string input = long_input(tool(), 520);
  tool().prepare(folder.path(), "");
  const fs::path import_file = tool().output_in(folder.path());
  put_file(import_file, kOld);
  FedRun fed(tool(), folder.path());
  ASSERT_TRUE(fed_first_half(fed, input, import_file));
  EXPECT_TRUE(same_bytes(contents(import_file), kOld));
  fs::remove(import_file);
  fed.feed(std::string_view(input).substr(input.size() / 2));
  const Ended ended = fed.finish();
  EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
  EXPECT_TRUE(same_bytes(contents(import_file), reference_run(tool(), input).output));
}

// SIGKILL in mid-run: the import file is the old one, and the run's temporary file stays. The
// next run removes it, but not a temporary file that a running process holds, and leaves only
// the import file behind.
TEST_P(HandOver, KilledRunLeavesTheOldFile) {
  Folder folder("hand_over_killed");
  const std::string input = long_input(tool(), 540);
  tool().prepare(folder.path(), "");
  const fs::path import_file = tool().output_in(folder.path());
  put_file(import_file, kOld);
  {
    FedRun fed(tool(), folder.path());
    ASSERT_TRUE(fed_first_half(fed, input, import_file));
    const Ended ended = fed.kill(SIGKILL);
    EXPECT_EQ(ended.status, 128 + SIGKILL);
  }
  EXPECT_TRUE(same_bytes(contents(import_file), kOld));
  ASSERT_EQ(temporaries(import_file).size(), 1u) << "no temporary file left";
  ASSERT_EQ(companions(import_file).size(), 2u) << "no lock file left";

  // Another process holds a file that has a temporary file's name: it is not the run's to take.
  const std::string held_name = temporary_name(import_file.filename().string(), 12345);
  const fs::path held = import_file.parent_path() / held_name;
  put_file(held, "in use");
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);

  fs::remove(folder.path() / "IN.TXT");
  tool().prepare(folder.path(), input);
  const Ended next = run(tool(), folder.path());
  ::close(held_fd);
  EXPECT_EQ(next.status, 0) << shown(next.screen, 400);
  EXPECT_TRUE(same_bytes(contents(import_file), reference_run(tool(), input).output));
  EXPECT_EQ(companions(import_file), std::vector<std::string>{held_name});
}

// A second run on an import file that a run writes is refused with "Permission denied", and
// standard error says which run holds it, before it changes anything: whether the import file stands there, was never there, or was taken by
// the mail box in the meantime. The first run then ends as it would have alone.
TEST_P(HandOver, SecondRunRefused) {
  const std::string input = long_input(tool(), 560);
  const std::string whole = reference_run(tool(), input).output;
  for (const std::string_view before : {"an old file", "no file", "a file taken meanwhile"}) {
    SCOPED_TRACE(before);
    Folder folder("hand_over_second");
    tool().prepare(folder.path(), "");
    const fs::path import_file = tool().output_in(folder.path());
    if (before != "no file") put_file(import_file, kOld);
    FedRun fed(tool(), folder.path());
    ASSERT_TRUE(fed_first_half(fed, input, import_file));
    if (before == "a file taken meanwhile") fs::remove(import_file);
    const bool existed = fs::exists(import_file);

    // The second run converts another input into the same import file, as a second schedule
    // would.
    Tool second = tool();
    second.keys.replace(second.keys.find("IN.TXT"), 6, "OTHER.TXT");
    put_file(folder.path() / "OTHER.TXT", make_input(tool(), 7).bytes());
    const uintmax_t written = written_so_far(import_file);
    const Ended refused = run(second, folder.path());
    EXPECT_EQ(refused.status, 255) << shown(refused.screen, 400);
    EXPECT_EQ(refused.message, "Permission denied") << shown(refused.screen, 400);
    // Standard error tells it from a file that may not be written, and names the run.
    EXPECT_NE(refused.errors.find(": another run holds its lock (process " +
                                  std::to_string(fed.pid()) + ")\n"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(fs::exists(import_file), existed);
    if (existed) {
      EXPECT_TRUE(same_bytes(contents(import_file), kOld));
    }
    EXPECT_EQ(written_so_far(import_file), written) << "the first run's file was touched";

    fed.feed(std::string_view(input).substr(input.size() / 2));
    const Ended first = fed.finish();
    EXPECT_EQ(first.status, 0) << shown(first.screen, 400);
    EXPECT_TRUE(same_bytes(contents(import_file), whole));
    EXPECT_EQ(companions(import_file), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, HandOver, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

// -------------------------------------------------------------------------------------------

const Tool& orifeed1() {
  static const Tool tool = *find_tool("orifeed1");
  return tool;
}

class HandOverFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (find_tool("orifeed1") == nullptr) GTEST_SKIP() << "orifeed1 is not built here";
  }
};

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// The replaced file's mode, and as root its owner and group, whatever the umask; a new file
// gets 0666 less the umask.
TEST_F(HandOverFiles, ModeAndOwnerKept) {
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string what;
    std::optional<mode_t> old_mode;  // none: no import file yet
    mode_t umask;
    mode_t mode;
  } cases[] = {
      {"a file of mode 0640", 0640, 022, 0640},
      {"a file of mode 0604", 0604, 077, 0604},
      {"a set-group-ID file", 02660, 022, 02660},
      {"a new file under umask 022", std::nullopt, 022, 0644},
      {"a new file under umask 027", std::nullopt, 027, 0640},
  };
  const std::string input = make_input(orifeed1(), 580).bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder("hand_over_mode");
    orifeed1().prepare(folder.path(), input);
    const fs::path import_file = orifeed1().output_in(folder.path());
    if (c.old_mode) {
      put_file(import_file, kOld);
      ASSERT_EQ(::chmod(import_file.c_str(), *c.old_mode), 0);
      if (root) {
        ASSERT_EQ(::chown(import_file.c_str(), 4321, 8765), 0);
      }
    }
    const mode_t umask_before = ::umask(c.umask);
    const Ended ended = run(orifeed1(), folder.path());
    ::umask(umask_before);
    EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
    EXPECT_NE(contents(import_file), kOld);
    const struct stat info = stat_of(import_file);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << (info.st_mode & 07777);
    if (root && c.old_mode) {
      EXPECT_EQ(info.st_uid, 4321u);
      EXPECT_EQ(info.st_gid, 8765u);
    }
  }
}

// An import file that is a symbolic link: the file it names is replaced in its own folder by a
// new file, and the link stays a link. A link to nothing yet gets its file.
TEST_F(HandOverFiles, SymbolicLinkStays) {
  const std::string input = make_input(orifeed1(), 600).bytes();
  const std::string whole = reference_run(orifeed1(), input).output;
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "a link to a file" : "a link to nothing yet");
    Folder folder("hand_over_link");
    orifeed1().prepare(folder.path(), input);
    const fs::path box = folder.path() / "box";
    fs::create_directory(box);
    if (target_exists) put_file(box / "import.txt", kOld);
    const ino_t inode_before = target_exists ? stat_of(box / "import.txt").st_ino : 0;
    const fs::path import_file = orifeed1().output_in(folder.path());
    fs::create_symlink("../box/import.txt", import_file);

    const Ended ended = run(orifeed1(), folder.path());
    EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
    EXPECT_TRUE(fs::is_symlink(import_file));
    EXPECT_EQ(fs::read_symlink(import_file), "../box/import.txt");
    EXPECT_TRUE(same_bytes(contents(box / "import.txt"), whole));
    // Handed over as a new file in the target's folder, not written in place through the link.
    if (target_exists) {
      EXPECT_NE(stat_of(box / "import.txt").st_ino, inode_before) << "written in place";
    }
    EXPECT_EQ(companions(box / "import.txt"), std::vector<std::string>{});
    EXPECT_EQ(companions(import_file), std::vector<std::string>{});
  }
}

// The temporary file is synced after its last write and before it takes the import file's
// name, and the folder after the rename, so that a power cut keeps the old file or the whole
// new one: what no file's bytes can show, watched with strace.
TEST_F(HandOverFiles, SyncedAroundTheRename) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed: the syncs of the hand-over are not watched";
  }
  const std::string input = long_input(orifeed1(), 640);
  Folder folder("hand_over_synced");
  orifeed1().prepare(folder.path(), input);
  const fs::path import_file = fs::weakly_canonical(orifeed1().output_in(folder.path()));
  put_file(import_file, kOld);
  put_file(folder.path() / ".keys", orifeed1().keys);
  const fs::path trace = folder.path() / ".trace";
  // LeakSanitizer, in a sanitizer build, cannot run under a tracer.
  const std::string command =
      "cd '" + (folder.path() / orifeed1().run_in).string() +
      "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o '" +
      trace.string() + "' -e trace=write,fsync,fdatasync,rename,renameat,renameat2 '" +
      orifeed1().binary + "' < ../.keys > ../.screen 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << contents(folder.path() / ".screen");
  ASSERT_TRUE(same_bytes(contents(import_file), reference_run(orifeed1(), input).output));

  // Each call with the file its descriptor stands for, as strace -y shows it: "fsync(3</a/b>)".
  const std::string folder_name = import_file.parent_path().string();
  const std::string name = import_file.filename().string();
  std::ifstream lines(trace);
  std::vector<std::string> calls;  // "write temporary", "fsync folder", "rename" ...
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('(');
    const size_t from = line.find('<', open);
    const size_t to = line.find('>', from);
    if (open == std::string::npos || from == std::string::npos || to == std::string::npos) {
      continue;
    }
    std::string call = line.substr(0, open);
    call = call.substr(call.find_last_of(' ') + 1);  // after the process id
    const fs::path file = line.substr(from + 1, to - from - 1);
    if (call.starts_with("rename")) {
      const bool from_temporary =
          line.find(", \"." + name + ".") != std::string::npos &&
          line.find(", \"" + name + "\")") != std::string::npos;
      if (from_temporary && file == folder_name) calls.push_back("rename");
    } else if (file == folder_name) {
      calls.push_back(call + " folder");
    } else if (file.parent_path() == folder_name &&
               is_temporary_of(file.filename().string(), name)) {
      calls.push_back(call + " temporary");
    }
  }
  // The writes of the temporary file, then its sync, the rename and the folder's sync.
  while (calls.size() > 1 && calls[0] == "write temporary" && calls[1] == "write temporary") {
    calls.erase(calls.begin());
  }
  const std::vector<std::string> wanted = {"write temporary", "fsync temporary", "rename",
                                           "fsync folder"};
  EXPECT_EQ(calls, wanted) << contents(trace).substr(0, 4000);
}

// Written in place, as before the hand-over: /dev/null, a FIFO, and a folder where no new file
// can be made while the import file can be written (run as an unprivileged user when the test
// runs as root, whom no folder refuses). The file keeps its identity.
TEST_F(HandOverFiles, WrittenInPlace) {
  const std::string input = make_input(orifeed1(), 620).bytes();
  const std::string whole = reference_run(orifeed1(), input).output;
  {
    SCOPED_TRACE("/dev/null");
    Folder folder("hand_over_null");
    orifeed1().prepare(folder.path(), input);
    fs::create_symlink("/dev/null", orifeed1().output_in(folder.path()));
    const Ended ended = run(orifeed1(), folder.path());
    EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
    EXPECT_EQ(companions("/dev/null"), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("a FIFO");
    Folder folder("hand_over_fifo");
    orifeed1().prepare(folder.path(), input);
    const fs::path import_file = orifeed1().output_in(folder.path());
    ASSERT_EQ(::mkfifo(import_file.c_str(), 0644), 0);
    // Open before the run, which finds no reader otherwise; read until the run has closed it.
    const int fifo = ::open(import_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    std::string got;
    std::thread reader([&] {
      for (;;) {
        pollfd watch{fifo, POLLIN, 0};
        if (::poll(&watch, 1, 60'000) <= 0) break;
        char buffer[4096];
        const ssize_t count = ::read(fifo, buffer, sizeof buffer);
        if (count > 0) got.append(buffer, static_cast<size_t>(count));
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) break;
      }
      ::close(fifo);
    });
    const Ended ended = run(orifeed1(), folder.path());
    reader.join();
    EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
    EXPECT_TRUE(same_bytes(got, whole));
    EXPECT_EQ(companions(import_file), std::vector<std::string>{});
  }
  // A run that yields no line leaves such a file empty: its old bytes are no import.
  for (const std::string& given : {input, std::string()}) {
    SCOPED_TRACE(given.empty() ? "a folder that takes no new file, no line written"
                               : "a folder that takes no new file");
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    Folder folder("hand_over_closed_folder");
    orifeed1().prepare(folder.path(), given);
    const fs::path import_file = orifeed1().output_in(folder.path());
    put_file(import_file, kOld);
    ASSERT_EQ(::chmod(import_file.c_str(), 0666), 0);
    const ino_t inode = stat_of(import_file).st_ino;
    ASSERT_EQ(::chmod(import_file.parent_path().c_str(), 0555), 0);
    Ended ended;
    if (root) {
      FedRun fed(orifeed1(), folder.path(), kNobody);
      fed.feed(given);
      ended = fed.finish();
    } else {
      ended = run(orifeed1(), folder.path());
    }
    ::chmod(import_file.parent_path().c_str(), 0755);
    EXPECT_EQ(ended.status, 0) << shown(ended.screen, 400);
    EXPECT_TRUE(same_bytes(contents(import_file), given.empty() ? "" : whole));
    EXPECT_EQ(stat_of(import_file).st_ino, inode) << "the file was replaced, not written";
    EXPECT_EQ(companions(import_file), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace faults
