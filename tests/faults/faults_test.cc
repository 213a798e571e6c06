// Real faults under the real tools: a disk that fills mid-run, a file-size limit at every point
// of a run, a lock held by another process, the input file truncated or removed while it is
// read, the output folder gone mid-run. What stands in the import file afterwards is compared
// with a run of the same input that met no fault. And a slow input: screen output on a pipe.
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "each_tool.h"

namespace faults {
namespace {

constexpr std::string_view kDiskFull = "Disk full";

// An input whose import file is larger than `bytes`.
std::string input_larger_than(const Tool& tool, size_t bytes) {
  std::string input;
  for (unsigned seed = 1; input.size() < 2 * bytes; ++seed) input += make_input(tool, seed).bytes();
  return input;
}

// -------------------------------------------------------------------------------------------

class DiskFull : public EachTool {};

// A disk of 16 KiB under the import file: error 61 once it is full, and the file holds the
// first bytes of the import file, as many as the disk took.
TEST_P(DiskFull, SmallDiskFillsMidRun) {
  Folder folder("faults_small_disk");
  const std::string input = input_larger_than(tool(), 64 * 1024);
  const Reference reference = reference_run(tool(), input);
  ASSERT_EQ(reference.ended.status, 0) << reference.ended.screen;
  tool().prepare(folder.path(), input);
  SmallDisk disk(folder.path() / tool().output_folder, 16);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; the file-size limit tests stand in";

  const Ended ended = run(tool(), folder.path());
  const std::string took = contents(tool().output_in(folder.path()));
  EXPECT_EQ(ended.status, 255) << ended.errors;
  EXPECT_EQ(ended.message, kDiskFull) << shown(ended.screen, 400);
  EXPECT_GT(took.size(), 0u);
  EXPECT_LT(took.size(), reference.output.size());
  EXPECT_TRUE(reference.output.compare(0, took.size(), took) == 0)
      << "the file is not the first " << took.size() << " bytes of the import file";
}

// The import file on a device that takes nothing.
TEST_P(DiskFull, FullDevice) {
  Folder folder("faults_full_device");
  tool().prepare(folder.path(), make_input(tool(), 7).bytes());
  fs::create_symlink("/dev/full", tool().output_in(folder.path()));
  const Ended ended = run(tool(), folder.path());
  EXPECT_EQ(ended.status, 255) << ended.errors;
  EXPECT_EQ(ended.message, kDiskFull) << shown(ended.screen, 400);
}

INSTANTIATE_TEST_SUITE_P(Tools, DiskFull, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

// -------------------------------------------------------------------------------------------

// A child process that holds a lock on a file until it is destroyed.
class LockHolder {
 public:
  LockHolder(const fs::path& path, int lock) {
    int ready[2];
    if (::pipe(ready) != 0) std::abort();
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char took = fd >= 0 && ::flock(fd, lock | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &took, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char took = 'n';
    locked_ = ::read(ready[0], &took, 1) == 1 && took == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t child_ = -1;
  bool locked_ = false;
};

class Lock : public EachTool {};

// Another process's lock on the import file, the input or the settings file: error 70, and
// every file as it was, the import file's old bytes included. A shared lock on the input lets
// the input be read.
TEST_P(Lock, HeldByAnotherProcess) {
  struct Case {
    std::string locked;  // relative to the folder; "output" for the import file
    int lock;
    int status;
  };
  std::vector<Case> cases = {
      {"output", LOCK_EX, 255}, {"output", LOCK_SH, 255}, {"IN.TXT", LOCK_EX, 255},
      {"IN.TXT", LOCK_SH, 0},
  };
  if (!tool().settings.empty()) {
    cases.push_back({"MIRFEED.CFG", LOCK_EX, 255});
    cases.push_back({"MIRFEED.CFG", LOCK_SH, 0});
  }
  const std::string input = make_input(tool(), 3).bytes();
  const std::string old_output = "the import file of an earlier run\r\n";
  const Reference reference = reference_run(tool(), input);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked + (c.lock == LOCK_EX ? " locked for writing" : " locked for reading"));
    Folder folder("faults_lock");
    tool().prepare(folder.path(), input);
    const fs::path output = tool().output_in(folder.path());
    put_file(output, old_output);
    const fs::path locked = c.locked == "output" ? output : folder.path() / c.locked;
    const std::string locked_before = contents(locked);
    LockHolder holder(locked, c.lock);
    ASSERT_TRUE(holder.locked());

    const Ended ended = run(tool(), folder.path());
    EXPECT_EQ(ended.status, c.status) << ended.errors;
    if (c.status == 255) {
      EXPECT_EQ(ended.message, "Permission denied") << shown(ended.screen, 400);
      EXPECT_EQ(contents(output), old_output);
    } else {
      EXPECT_EQ(contents(output), reference.output);
    }
    EXPECT_EQ(contents(folder.path() / "IN.TXT"), input);
    EXPECT_EQ(contents(locked), c.locked == "output" && c.status == 0 ? reference.output
                                                                      : locked_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Lock, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

// -------------------------------------------------------------------------------------------

class WrongKindOfFile : public EachTool {};

// A folder given as the input or standing where the import file goes, and an input whose
// reading the system refuses (/proc/self/mem at its start reads as an I/O error): each stops
// the tool with its error, the input is unchanged, and an import file already opened is left
// empty rather than half old.
TEST_P(WrongKindOfFile, RefusedByTheSystem) {
  struct Case {
    std::string what;
    std::string typed;  // the input name typed, relative to the run's folder; empty: IN.TXT
    bool output_is_folder;
    std::string message;
  } cases[] = {
      {"a folder as the input", "sub", false, "Path/File access error"},
      {"a folder where the import file goes", "", true, "Path/File access error"},
      {"an input the system cannot read", "/proc/self/mem", false, "Device I/O error"},
  };
  const std::string input = make_input(tool(), 5).bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder("faults_wrong_kind");
    tool().prepare(folder.path(), input);
    fs::create_directory(folder.path() / "sub");
    const fs::path output = tool().output_in(folder.path());
    if (c.output_is_folder) {
      fs::create_directory(output);
    } else {
      put_file(output, "old\r\n");
    }
    Tool typed = tool();
    if (!c.typed.empty()) {
      typed.keys = (c.typed[0] == '/' ? c.typed : (typed.run_in == "." ? "" : "..\\") + c.typed) +
                   "\r";
    }
    const Ended ended = run(typed, folder.path());
    EXPECT_EQ(ended.status, 255) << ended.errors;
    EXPECT_EQ(ended.message, c.message) << shown(ended.screen, 400);
    EXPECT_EQ(contents(folder.path() / "IN.TXT"), input);
    if (c.output_is_folder) {
      EXPECT_TRUE(fs::is_directory(output));
    } else if (!c.typed.empty() && c.typed[0] == '/') {
      EXPECT_EQ(contents(output), "");  // opened, so emptied, before the first read failed
    } else {
      EXPECT_EQ(contents(output), "old\r\n");  // the input was refused first
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, WrongKindOfFile,
                         testing::Values("orifeed1", "mirfeed1", "inetfeed"), tool_name);

// -------------------------------------------------------------------------------------------

class RemovedFolder : public EachTool {};

// The run's current folder removed before it starts, the input typed as a full name: every
// name that the current folder stands for is "Path not found", and nothing is written in the
// root folder or anywhere else in its stead.
TEST_P(RemovedFolder, PathNotFound) {
  Folder folder("faults_removed_folder");
  const std::string input = make_input(tool(), 9).bytes();
  tool().prepare(folder.path(), input);
  const fs::path gone = folder.path() / "gone";
  fs::create_directory(gone);
  const fs::path in_root = fs::path("/") / tool().output_name;
  const bool in_root_before = fs::exists(in_root);
  std::set<fs::path> before;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) before.insert(entry);
  before.erase(gone);

  Tool typed = tool();
  typed.run_in = "gone";
  typed.keys = (folder.path() / "IN.TXT").string() + "\r";
  const Ended ended = run(typed, folder.path(), std::nullopt, true);

  EXPECT_EQ(ended.status, 255) << shown(ended.screen, 400) << ended.errors;
  EXPECT_EQ(ended.message, "Path not found") << shown(ended.screen, 400);
  EXPECT_NE(ended.errors.find(": the current folder no longer exists\n"), std::string::npos)
      << ended.errors;
  if (!in_root_before) {
    EXPECT_FALSE(fs::exists(in_root)) << "written in the root folder";
    std::error_code ignored;
    fs::remove(in_root, ignored);
  }
  std::set<fs::path> after;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) after.insert(entry);
  after.erase(folder.path() / ".keys");
  EXPECT_EQ(after, before);
  EXPECT_EQ(contents(folder.path() / "IN.TXT"), input);
}

INSTANTIATE_TEST_SUITE_P(Tools, RemovedFolder, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

// -------------------------------------------------------------------------------------------

class FifoInput : public EachTool {};

// A named pipe as the input that no program has opened for writing yet: the run waits for a
// writer, as cat does, and converts what it writes. An import file is never replaced by an
// empty one because the writer had not come yet.
TEST_P(FifoInput, WaitsForAWriter) {
  Folder folder("faults_fifo_input");
  const std::string input = make_input(tool(), 11).bytes();
  const Reference reference = reference_run(tool(), input);
  tool().prepare(folder.path(), "");
  const fs::path fifo = folder.path() / "IN.TXT";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path output = tool().output_in(folder.path());
  const std::string old_output = "the import file of an earlier run\r\n";
  put_file(output, old_output);

  const int keys_fd = keys_file(tool(), folder.path());
  const int out_fd = ::open((folder.path() / ".screen").c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) become_tool(tool(), folder.path(), keys_fd, out_fd, out_fd, std::nullopt);
  ::close(keys_fd);
  ::close(out_fd);

  // The run has the pipe open and sleeps in a call that waits for it, or it has ended.
  const fs::path process = "/proc/" + std::to_string(child);
  const fs::path binary = fs::canonical(tool().binary);
  const auto waits_on_the_pipe = [&] {
    std::error_code error;
    if (fs::read_symlink(process / "exe", error) != binary) return false;
    bool open = false;
    for (const auto& entry : fs::directory_iterator(process / "fd", error)) {
      std::error_code gone;
      open = open || fs::read_symlink(entry.path(), gone) == fs::weakly_canonical(fifo);
    }
    std::ifstream call(process / "syscall");
    long number = -1;
    if (!open || !(call >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll || number == SYS_read || number == SYS_openat;
  };
  int wait_status = 0;
  bool ended_early = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!waits_on_the_pipe() && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &wait_status, WNOHANG) == child) {
      ended_early = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(ended_early) << "ended with " << status_of(wait_status)
                            << " before a writer came: " << shown(contents(folder.path() / ".screen"), 400);
  EXPECT_EQ(contents(output), old_output);
  if (!ended_early) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t written = ::write(writer, rest.data(), rest.size());
      ASSERT_GT(written, 0);
      rest.remove_prefix(static_cast<size_t>(written));
    }
    ::close(writer);
    ::waitpid(child, &wait_status, 0);
    EXPECT_EQ(status_of(wait_status), 0) << shown(contents(folder.path() / ".screen"), 400);
    EXPECT_EQ(contents(output), reference.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FifoInput, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

// -------------------------------------------------------------------------------------------

class NothingLost : public EachTool {};

// A file-size limit stops a run at any byte of its import file: error 61, and the file holds
// exactly the bytes of the run without a limit, cut at the limit. At or above the whole size
// the run ends as the run without a limit did.
TEST_P(NothingLost, DiskFullAtAnyPoint) {
  int stops = 0;
  for (unsigned seed = 100; seed < 112; ++seed) {
    const std::string input = make_input(tool(), seed).bytes();
    const Reference reference = reference_run(tool(), input);
    ASSERT_NE(reference.ended.status, -1);
    const size_t whole = reference.output.size();
    std::set<size_t> limits = {0, 1, 2, 511, 512, 513, 1023, 1024, 1025, whole, whole + 1};
    if (whole > 0) limits.insert(whole - 1);
    std::mt19937 random(seed);
    for (int i = 0; i < 8 && whole > 2; ++i) limits.insert(random() % whole);

    for (const size_t limit : limits) {
      SCOPED_TRACE("input " + std::to_string(seed) + ", limit " + std::to_string(limit) +
                   " of " + std::to_string(whole) + " bytes");
      Folder folder("faults_file_limit");
      tool().prepare(folder.path(), input);
      const Ended ended = run(tool(), folder.path(), limit);
      const std::string output = contents(tool().output_in(folder.path()));
      if (limit < whole) {
        ++stops;
        EXPECT_EQ(ended.status, 255) << ended.errors;
        EXPECT_EQ(ended.message, kDiskFull) << shown(ended.screen, 400);
        EXPECT_EQ(output, reference.output.substr(0, limit));
      } else {
        EXPECT_EQ(ended.status, reference.ended.status) << ended.errors;
        EXPECT_EQ(ended.message, reference.ended.message);
        EXPECT_EQ(output, reference.output);
      }
    }
  }
  RecordProperty("stopped_runs", stops);
  EXPECT_GT(stops, 100);
}

// A line that stops the tool (a header line that is its key alone, a "Subject:" with nothing
// behind it) at any place of the input: the import file holds exactly what the run of the
// input cut in front of that line wrote, less the "/EX" that INETFEED's normal end adds.
TEST_P(NothingLost, FailureStopOnAnyLine) {
  const bool inet = tool().name == "inetfeed";
  const std::string stopping_line = inet ? "Subject:" : "To  :";
  int stops = 0;
  for (unsigned seed = 200; seed < 212; ++seed) {
    const MadeInput made = make_input(tool(), seed);
    std::vector<size_t> places = made.stop_places;
    std::mt19937 random(seed);
    for (int i = 0; i < 4; ++i) places.push_back(random() % (made.lines.size() + 1));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());

    for (const size_t place : places) {
      SCOPED_TRACE("input " + std::to_string(seed) + ", line " + std::to_string(place + 1));
      const Reference cut = reference_run(tool(), made.bytes_of(place));
      std::string want = cut.output;
      if (inet && want.size() >= 5 && want.compare(want.size() - 5, 5, "/EX\r\n") == 0) {
        want.resize(want.size() - 5);
      }
      MadeInput stopped = made;
      stopped.lines.insert(stopped.lines.begin() + static_cast<long>(place), stopping_line);
      Folder folder("faults_stop_line");
      tool().prepare(folder.path(), stopped.bytes());
      const Ended ended = run(tool(), folder.path());
      if (ended.status == 0) continue;  // the line fell where it is dropped or copied
      ++stops;
      EXPECT_EQ(ended.status, 255) << ended.errors;
      EXPECT_EQ(ended.message, "Illegal function call") << shown(ended.screen, 400);
      EXPECT_EQ(contents(tool().output_in(folder.path())), want);
    }
  }
  RecordProperty("stopped_runs", stops);
  EXPECT_GT(stops, 100);
}

INSTANTIATE_TEST_SUITE_P(Tools, NothingLost, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

// -------------------------------------------------------------------------------------------

class FilesMoveUnderTheRun : public EachTool {};

constexpr size_t kBlock = 512;

// The input file cut short while the tool reads it: the run ends normally as on a file that
// had only the bytes the tool could still read. Removed while read, or removed and replaced
// by another file, the file the tool opened is read to its end.
TEST_P(FilesMoveUnderTheRun, InputTruncatedOrRemoved) {
  struct Case {
    std::string what;
    int read;         // the read of the input at which the file changes
    long cut_to;      // -1: removed; else truncated to this many bytes
    bool replaced;    // a new file of the same name put in its place
  } cases[] = {
      {"truncated to nothing at the second read", 2, 0, false},
      {"truncated inside the third block at the second read", 2, 1300, false},
      {"truncated at the fourth read", 4, 1, false},
      {"removed at the second read", 2, -1, false},
      {"removed and replaced at the second read", 2, -1, true},
  };
  std::string input;
  for (unsigned seed = 300; input.size() < 6 * kBlock; ++seed) input += make_input(tool(), seed).bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder("faults_input_moves");
    tool().prepare(folder.path(), input);
    const fs::path in = folder.path() / "IN.TXT";
    const StoppedRun stopped = run_stopped(
        tool(), folder.path(), {SYS_read, in, c.read}, [&] {
          if (c.cut_to >= 0) {
            fs::resize_file(in, static_cast<uintmax_t>(c.cut_to));
          } else {
            fs::remove(in);
            if (c.replaced) put_file(in, "Some other file\r\n");
          }
        });
    if (!stopped.traced) GTEST_SKIP() << "this system does not let a process be traced";
    ASSERT_TRUE(stopped.call_came) << "the run never made read " << c.read << " of the input";
    const Ended* const ended = &stopped.ended;
    // What the tool had read by then stays read; a cut file gives no more than it holds.
    const size_t read_before = static_cast<size_t>(c.read - 1) * kBlock;
    const std::string seen =
        c.cut_to < 0 ? input
                     : input.substr(0, std::max(read_before, static_cast<size_t>(c.cut_to)));
    const Reference reference = reference_run(tool(), seen);
    EXPECT_EQ(ended->status, reference.ended.status) << ended->errors;
    EXPECT_EQ(ended->message, reference.ended.message);
    EXPECT_EQ(contents(tool().output_in(folder.path())), reference.output);
  }
}

// The import file's folder renamed, or removed with the file in it, while the tool writes: the
// tool goes on writing the file it opened. A renamed folder holds the whole import file and the
// run ends normally; a removed one can take no import file, which the run reports as "Path not
// found", and nothing is left behind at the old place.
TEST_P(FilesMoveUnderTheRun, OutputFolderDisappears) {
  std::string input;
  for (unsigned seed = 400; input.size() < 6 * kBlock; ++seed) input += make_input(tool(), seed).bytes();
  const Reference reference = reference_run(tool(), input);
  ASSERT_GT(reference.output.size(), 2 * kBlock);
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed" : "removed");
    Folder folder("faults_output_moves");
    tool().prepare(folder.path(), input);
    const fs::path output_folder = folder.path() / tool().output_folder;
    const fs::path moved = folder.path() / "moved";
    const StoppedRun stopped = run_stopped(
        tool(), folder.path(), {SYS_write, tool().output_in(folder.path()), 1}, [&] {
          if (renamed) {
            fs::rename(output_folder, moved);
          } else {
            fs::remove_all(output_folder);
          }
        });
    if (!stopped.traced) GTEST_SKIP() << "this system does not let a process be traced";
    ASSERT_TRUE(stopped.call_came) << "the run never wrote its import file";
    const Ended* const ended = &stopped.ended;
    EXPECT_FALSE(fs::exists(tool().output_in(folder.path())));
    if (renamed) {
      EXPECT_EQ(ended->status, 0) << ended->errors;
      EXPECT_EQ(contents(moved / tool().output_name), reference.output);
      EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1)
          << "the temporary and lock files are gone";
    } else {
      EXPECT_EQ(ended->status, 255) << ended->errors;
      EXPECT_EQ(ended->message, "Path not found") << shown(ended->screen, 400);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FilesMoveUnderTheRun,
                         testing::Values("orifeed1", "mirfeed1", "inetfeed"), tool_name);

// -------------------------------------------------------------------------------------------

// Screen output on a pipe while a run goes on: a reader of the pipe (a log follower, a
// supervisor) sees the counter during a run on a slow input, not only at its end.
class ScreenToPipe : public EachTool {};

// The input is a FIFO that the test feeds one block at a time, waiting up to 10 ms on the
// screen pipe after each, so the run goes on, and waits for more input, for as long as the
// counter has not come. The run holds far less than the 64 KiB that would send its screen
// output by their size, and its input stays open: the counter must come before each wait.
TEST_P(ScreenToPipe, CounterComesWhileTheRunGoesOn) {
  const Tool& run_tool = tool();
  Folder folder("faults_screen_to_pipe");
  run_tool.prepare(folder.path(), "");
  const fs::path input_path = folder.path() / "IN.TXT";
  fs::remove(input_path);
  ASSERT_EQ(::mkfifo(input_path.c_str(), 0644), 0);
  // Open for reading too, so the tool's open finds a writer; never left to the tool.
  const int feed = ::open(input_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(feed, 0);

  const int keys_fd = keys_file(run_tool, folder.path());
  const fs::path errors_path = folder.path() / ".errors";
  const int err_fd = ::open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int screen[2];
  ASSERT_EQ(::pipe2(screen, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    become_tool(run_tool, folder.path(), keys_fd, screen[1], err_fd, std::nullopt);
  }
  ::close(keys_fd);
  ::close(err_fd);
  ::close(screen[1]);

  // A few hundred KiB of input, fed again and again as long as the test needs.
  const std::string input = input_larger_than(run_tool, 128 * 1024);
  std::string shown_so_far;
  size_t fed = 0;
  bool came = false;
  // Seconds the counter may take to come through the pipe: for a hang, not for load.
  constexpr int kDeadlineSeconds = 30;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  while (!came && std::chrono::steady_clock::now() < deadline) {
    const size_t at = fed % input.size();
    const size_t block = std::min<size_t>(512, input.size() - at);
    const ssize_t written = ::write(feed, input.data() + at, block);
    if (written > 0) fed += static_cast<size_t>(written);
    pollfd ready{screen[0], POLLIN, 0};
    if (::poll(&ready, 1, 10) > 0) {
      char bytes[4096];
      const ssize_t got = ::read(screen[0], bytes, sizeof bytes);
      if (got <= 0) break;  // the run has ended
      shown_so_far.append(bytes, static_cast<size_t>(got));
      came = shown_so_far.find("Verwerking van record : ") != std::string::npos;
    }
  }
  ::close(feed);
  Ended ended;
  const int no_errors = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  drain(screen[0], no_errors, ended);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);

  EXPECT_TRUE(came) << "no counter on the pipe after " << fed << " bytes of input fed in "
                    << kDeadlineSeconds << " s; the pipe had " << shown(shown_so_far)
                    << contents(errors_path);
  EXPECT_EQ(status_of(wait_status), 0) << shown(ended.screen) << contents(errors_path);
}

INSTANTIATE_TEST_SUITE_P(Tools, ScreenToPipe, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

}  // namespace
}  // namespace faults
