// The real tools where a system call on their files fails: each failure ends the run with the
// error it stands for, the import file keeps every line written before it, and a call that is
// only interrupted is made again, so the run is the one that met no fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "each_tool.h"

namespace faults {
namespace {

// The preload library's plan, in the environment that the run inherits.
class FailingCall {
 public:
  FailingCall(const char* call, int at, int error, int times, const fs::path& log) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    saved_asan_ = asan != nullptr ? asan : "";
    had_asan_ = asan != nullptr;
    // A sanitizer build's tool wants its runtime first; the library comes before it here.
    ::setenv("ASAN_OPTIONS", (saved_asan_ + ":verify_asan_link_order=0").c_str(), 1);
    ::setenv("LD_PRELOAD", FAIL_CALLS_LIBRARY, 1);
    ::setenv("FAIL_CALL", call, 1);
    ::setenv("FAIL_AT", std::to_string(at).c_str(), 1);
    ::setenv("FAIL_ERRNO", std::to_string(error).c_str(), 1);
    ::setenv("FAIL_TIMES", std::to_string(times).c_str(), 1);
    ::setenv("FAIL_LOG", log.c_str(), 1);
  }
  ~FailingCall() {
    for (const char* name : {"LD_PRELOAD", "FAIL_CALL", "FAIL_AT", "FAIL_ERRNO", "FAIL_TIMES",
                             "FAIL_LOG"}) {
      ::unsetenv(name);
    }
    if (had_asan_) {
      ::setenv("ASAN_OPTIONS", saved_asan_.c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }

 private:
  std::string saved_asan_;
  bool had_asan_ = false;
};

class FailedCall : public EachTool {};

// What the import file holds after the run.
enum class Holds {
  whole,  // the faultless run's file
  start,  // its first bytes, not all of them
  some,   // its first bytes, all of them at most
};

TEST_P(FailedCall, EndsWithItsErrorAndKeepsWhatWasWritten) {
  struct Case {
    const char* call;
    int at;      // the first failing call of its kind on a file of the run
    int error;
    int times;   // calls in a row that fail; 0: every one from then on
    std::string_view message;  // of the failure report; empty: the faultless run
    Holds holds;
  } cases[] = {
      {"write", 1, ENOSPC, 0, "Disk full", Holds::start},
      {"write", 3, ENOSPC, 0, "Disk full", Holds::start},
      {"write", 2, EDQUOT, 0, "Disk full", Holds::start},
      {"write", 2, EFBIG, 0, "Disk full", Holds::start},
      {"write", 2, EIO, 0, "Device I/O error", Holds::start},
      {"write", 2, EROFS, 0, "Permission denied", Holds::start},
      {"write", 1, EINTR, 1, "", Holds::whole},
      {"write", 2, EINTR, 5, "", Holds::whole},
      {"read", 1, EIO, 0, "Device I/O error", Holds::start},
      {"read", 2, EIO, 0, "Device I/O error", Holds::start},
      {"read", 1, EINTR, 1, "", Holds::whole},
      {"read", 2, EINTR, 3, "", Holds::whole},
      {"fsync", 1, EIO, 0, "Device I/O error", Holds::whole},
      {"fsync", 1, ENOSPC, 0, "Disk full", Holds::whole},
      {"fsync", 1, EINTR, 2, "", Holds::whole},
      // Which files the closes are for differs from tool to tool (the settings, the input, the
      // import file's temporary); from the n-th on, every close fails.
      {"close", 1, EIO, 0, "Device I/O error", Holds::some},
      {"close", 2, EIO, 0, "Device I/O error", Holds::some},
      {"close", 3, EIO, 0, "Device I/O error", Holds::some},
  };
  const std::string input = make_input(tool(), 3).bytes() + make_input(tool(), 4).bytes();
  const Reference reference = reference_run(tool(), input);
  ASSERT_EQ(reference.ended.status, 0) << reference.ended.screen;
  ASSERT_GT(reference.output.size(), 3 * 512u) << "the input is too small to fail mid-run";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.at) + " " + strerrorname_np(c.error) +
                 " x" + std::to_string(c.times));
    Folder folder("fail_calls");
    tool().prepare(folder.path(), input);
    const fs::path log = folder.path() / ".failed_calls";
    Ended ended;
    {
      const FailingCall failing(c.call, c.at, c.error, c.times, log);
      ended = run(tool(), folder.path());
    }
    const std::string failed = contents(log);
    ASSERT_FALSE(failed.empty()) << "no " << c.call << " failed";
    const std::string written = contents(tool().output_in(folder.path()));
    if (c.message.empty()) {
      EXPECT_EQ(ended.status, 0) << ended.screen << ended.errors;
    } else {
      EXPECT_EQ(ended.status, 255) << ended.errors;
      EXPECT_EQ(ended.message, c.message) << shown(ended.screen, 400);
    }
    if (c.holds == Holds::whole) {
      EXPECT_EQ(written, reference.output) << failed;
    } else {
      if (c.holds == Holds::start) {
        EXPECT_LT(written.size(), reference.output.size()) << failed;
      }
      EXPECT_TRUE(reference.output.compare(0, written.size(), written) == 0)
          << "the file is not the first " << written.size() << " bytes of the import file";
    }
  }
}

// A rename that fails leaves the import file as it was and every line in the temporary file,
// which the line on standard error names; an interrupted one is made again.
TEST_P(FailedCall, RenameKeepsTheLinesWritten) {
  const std::string input = make_input(tool(), 3).bytes();
  const Reference reference = reference_run(tool(), input);
  ASSERT_EQ(reference.ended.status, 0) << reference.ended.screen;
  for (const int error : {EIO, EINTR}) {
    SCOPED_TRACE(strerrorname_np(error));
    Folder folder("fail_rename");
    tool().prepare(folder.path(), input);
    const fs::path import_file = tool().output_in(folder.path());
    fs::create_directories(import_file.parent_path());
    put_file(import_file, "old\r\n");
    Ended ended;
    {
      const FailingCall failing("renameat", 1, error, 1, folder.path() / ".failed_calls");
      ended = run(tool(), folder.path());
    }
    if (error == EINTR) {
      EXPECT_EQ(ended.status, 0) << ended.errors;
      EXPECT_EQ(contents(import_file), reference.output);
      continue;
    }
    EXPECT_EQ(ended.status, 255) << ended.errors;
    EXPECT_EQ(contents(import_file), "old\r\n");
    std::string kept;
    for (const auto& entry : fs::directory_iterator(import_file.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (is_temporary_of(name, import_file.filename().string())) kept = name;
    }
    ASSERT_FALSE(kept.empty()) << "no temporary file kept";
    EXPECT_EQ(contents(import_file.parent_path() / kept), reference.output);
    EXPECT_NE(ended.errors.find("kept in " + kept), std::string::npos) << ended.errors;
  }
}

// mailfeed-deliver where a sync fails: the new import file's (the first sync of a run without
// an archive) or the record's leaves the import file as it was and the batch where it was; an
// interrupted one is made again. The batch offered again is then delivered exactly once.
TEST(FailedDeliveryCall, SyncsOfTheDelivery) {
  struct Case {
    int at;       // the failing sync: 1 the new import file's, 2 the record's
    int error;
    int times;    // 0: every one from then on
    bool archive;
    int status;
    std::string_view said;
  } cases[] = {
      {1, EIO, 0, false, 4, "a.in: not delivered: cannot write beside the import file: Input/output error"},
      {1, ENOSPC, 0, true, 4, "a.in: not delivered: cannot write beside the import file: No space left"},
      {2, EIO, 0, true, 4, "a.in: not delivered: " },
      {1, EINTR, 2, false, 0, "a.in: 1 message delivered to "},
  };
  const std::string batch = "SB ALL@NLD < PA3QRS $A1\r\nTitle\r\ntext\r\n/EX\r\n";
  const std::string old = "SB ALL@NLD < PA3QRS $OLD\r\nTitle\r\ntext\r\n/EX\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.error) + (c.archive ? " archive" : ""));
    Folder dir("fail_deliver");
    put_file(dir.path() / "a.in", batch);
    put_file(dir.path() / "mail.in", old);
    fs::create_directory(dir.path() / "done");
    const std::string command = std::string(DELIVER_BINARY) + (c.archive ? " --archive done" : "") +
                                " a.in mail.in 2> err.txt";
    int status = 0;
    {
      FailingCall failing("fsync", c.at, c.error, c.times, dir.path() / "calls.log");
      status = std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
    }
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string said = contents(dir.path() / "err.txt");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.status == 0) {
      EXPECT_EQ(contents(dir.path() / "mail.in"), old + batch);
      continue;
    }
    EXPECT_EQ(contents(dir.path() / "mail.in"), old);
    EXPECT_EQ(contents(dir.path() / "a.in"), batch);
    // Offered again with nothing failing, it is delivered once.
    status = std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << contents(dir.path() / "err.txt");
    EXPECT_EQ(contents(dir.path() / "mail.in"), old + batch);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FailedCall, testing::Values("orifeed1", "mirfeed1", "inetfeed"),
                         tool_name);

}  // namespace
}  // namespace faults
