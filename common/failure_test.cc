// The two stops.
#include "failure.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels.h"
#include "in_process.h"

TEST(Failure, StopReportsClosesAndEnds) {
  InProcess tool;
  set_run_names("ORIFEED1", "orifeed1");
  const Site site = Site::current();
  EXPECT_EQ(tool.run([&] { failure_stop(kFileNotFound, site); }), 255);
  EXPECT_EQ(tool.screen(), "\r\nFile not found in module ORIFEED1 at address " +
                               site_address(site) + "\r\n");
}

TEST(Failure, BreakStop) {
  InProcess tool;
  EXPECT_EQ(tool.run([] { break_stop(); }), 130);
  EXPECT_EQ(tool.screen(), "*Break*");
}

// The stops know the screen and the channels only through what they were handed: here a
// terminal that records, and channels whose close fails once.
TEST(Failure, StopsUseWhatTheyAreHanded) {
  static std::string shown;
  static std::vector<std::string> steps;
  shown.clear();
  steps.clear();
  set_run_screen({
      [](std::string_view bytes) { shown += bytes; },
      [] { steps.push_back("flush"); },
      [] { return true; },
      [] { steps.push_back("key"); },
      [] { steps.push_back("discard"); },
      [] { steps.push_back("hand back"); },
      [] { return std::string(); },
  });
  set_channel_closer([](void (*on_error)(Error)) {
    steps.push_back("close");
    on_error(kDiskFull);
  });
  set_exit_hook([](int status) { throw ToolEnded{status}; });
  set_run_names("INETFEED", "inetfeed");
  const Site site = Site::current();
  try {
    failure_stop(kPathNotFound, site);
  } catch (const ToolEnded& ended) {
    EXPECT_EQ(ended.status, 255);
  }
  const std::string at = " in module INETFEED at address " + site_address(site) + "\r\n";
  EXPECT_EQ(shown, "\r\nPath not found" + at + "\r\nDisk full" + at +
                       "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(steps, (std::vector<std::string>{"close", "flush", "key", "flush", "hand back"}));
  // The console and the channels hand their own over again.
  InProcess restored;
  set_channel_closer(close_every_channel);
}

// A stop whose close fails (a line waits for a full disk): the status is the failure's, 255,
// whatever the stop's own was, and the screen says why.
TEST(Failure, StopWhoseCloseFails) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  InProcess tool;
  set_run_names("ORIFEED1", "orifeed1");
  EXPECT_EQ(tool.run([] {
    open_output("/dev/full", 1);
    write_text(1, "a line that waits in the buffer");
    break_stop();
  }), 255);
  EXPECT_NE(tool.screen().find("*Break*"), std::string::npos) << tool.screen();
  EXPECT_NE(tool.screen().find("Disk full in module ORIFEED1"), std::string::npos) << tool.screen();
}
