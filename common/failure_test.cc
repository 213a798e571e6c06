// The failure report, its addresses, and the two stops.
#include "failure.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "in_process.h"

TEST(Failure, Messages) {
  struct Case { int error; std::string_view message; } cases[] = {
      {5, "Illegal function call"}, {14, "Out of string space"}, {52, "Bad file name or number"},
      {53, "File not found"}, {54, "Bad file mode"}, {55, "File already open"},
      {57, "Device I/O error"}, {61, "Disk full"}, {62, "Input past end of file"},
      {64, "Bad file name"}, {67, "Too many files"}, {68, "Device unavailable"},
      {70, "Permission denied"}, {71, "Disk not ready"}, {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"}, {80, "Feature removed"},
      {255, "Unprintable error"}, {1, "Unprintable error"}, {8, "Unprintable error"},
      {60, "Unprintable error"}, {254, "Unprintable error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_message(c.error), c.message);
  }
}

TEST(Failure, ReportRow) {
  EXPECT_EQ(failure_report(53, "MIRFEED1", "1A2B:3C4D"),
            "File not found in module MIRFEED1 at address 1A2B:3C4D");
  // A shorter module name fills its 8-character field with blanks.
  EXPECT_EQ(failure_report(5, "ABCDEFG", "0000:0000"),
            "Illegal function call in module ABCDEFG  at address 0000:0000");
}

TEST(Failure, AddressesNameCallSites) {
  auto here = [](Site site = Site::current()) { return site_address(site); };
  const std::string first = here();
  const std::string second = here();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << first;
  EXPECT_NE(first, second);
  std::vector<std::string> one_site;
  for (int i = 0; i < 2; ++i) one_site.push_back(here());
  EXPECT_EQ(one_site[0], one_site[1]);
}

TEST(Failure, StopReportsClosesAndEnds) {
  InProcess tool;
  set_module_name("ORIFEED1");
  const Site site = Site::current();
  EXPECT_EQ(tool.run([&] { failure_stop(53, site); }), 255);
  EXPECT_EQ(tool.screen(), "\r\nFile not found in module ORIFEED1 at address " +
                               site_address(site) + "\r\n");
}

TEST(Failure, BreakStop) {
  InProcess tool;
  EXPECT_EQ(tool.run([] { break_stop(); }), 130);
  EXPECT_EQ(tool.screen(), "*Break*");
}
