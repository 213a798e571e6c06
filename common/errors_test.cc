// The message table, the call-site addresses and the report row.
#include "errors.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

// Fixes the texts that make up a failure report: the message for a number, the row around it and
// the form of an address. Messages and rows are compared in full, while addresses are checked by
// pattern and against each other, because their digits depend on where the calls stand in this
// file.
TEST(Errors, Messages) {
  // The numbers are what the messages are known by; the names are what the code says.
  struct Case { Error error; int number; std::string_view message; } cases[] = {
      {kIllegalFunctionCall, 5, "Illegal function call"}, {kOverflow, 6, "Overflow"},
      {kOutOfStringSpace, 14, "Out of string space"},
      {kBadFileNameOrNumber, 52, "Bad file name or number"},
      {kFileNotFound, 53, "File not found"}, {kBadFileMode, 54, "Bad file mode"},
      {kFileAlreadyOpen, 55, "File already open"}, {kDeviceIoError, 57, "Device I/O error"},
      {kDiskFull, 61, "Disk full"}, {kInputPastEnd, 62, "Input past end of file"},
      {kBadFileName, 64, "Bad file name"}, {kTooManyFiles, 67, "Too many files"},
      {kDeviceUnavailable, 68, "Device unavailable"}, {kPermissionDenied, 70, "Permission denied"},
      {kDiskNotReady, 71, "Disk not ready"}, {kDiskMediaError, 72, "Disk-media error"},
      {kPathFileAccessError, 75, "Path/File access error"}, {kPathNotFound, 76, "Path not found"},
      {80, 80, "Feature removed"}, {255, 255, "Unprintable error"}, {1, 1, "Unprintable error"},
      {8, 8, "Unprintable error"}, {60, 60, "Unprintable error"}, {254, 254, "Unprintable error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Checks the constant itself, so that renumbering one fails even if its new number has a
    // message.
    EXPECT_EQ(c.error, c.number);
    EXPECT_EQ(error_message(c.error), c.message);
  }
}

TEST(Errors, ReportRow) {
  EXPECT_EQ(failure_report(kFileNotFound, "MIRFEED1", "1A2B:3C4D"),
            "File not found in module MIRFEED1 at address 1A2B:3C4D");
  // A shorter module name fills its 8-character field with blanks.
  EXPECT_EQ(failure_report(kIllegalFunctionCall, "ABCDEFG", "0000:0000"),
            "Illegal function call in module ABCDEFG  at address 0000:0000");
}

TEST(Errors, AddressesNameCallSites) {
  // The default argument is evaluated where here() is called, so each call passes its own place.
  // Site::current() inside the body would give one address for all calls.
  auto here = [](Site site = Site::current()) { return site_address(site); };
  const std::string first = here();
  const std::string second = here();
  // regex_match needs the whole string to fit, so extra characters fail as well.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << first;
  EXPECT_NE(first, second);
  std::vector<std::string> one_site;
  // Both rounds pass through the same call expression, so line and column are equal and the
  // address must repeat.
  for (int i = 0; i < 2; ++i) one_site.push_back(here());
  EXPECT_EQ(one_site[0], one_site[1]);
}
