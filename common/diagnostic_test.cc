// The line on standard error: its forms, and the message count behind the summary.
#include "diagnostic.h"

#include <gtest/gtest.h>

namespace {

// Checks the finished lines character by character, without files or a run. The failure cases
// combine a file operation, an input place and a detail to fix which of them is named and what is
// dropped when a field is empty. The summary cases fix the counts and their plurals.
TEST(Diagnostic, FailureLines) {
  const FailedFileOperation missing{"open input", "export.txt", "/srv/bbs/export.txt",
                                    "No such file or directory"};
  // With no resolved name the parentheses go, and with no reason the message takes its place.
  const FailedFileOperation unresolved{"open input", "D:\\X", "", ""};
  // Resolved but without a system reason: the full name is shown and the message still ends the
  // line.
  const FailedFileOperation refused{"open output", "mail.in", "/srv/mail.in", ""};
  const InputPlace input{"export.txt", 1234};
  struct Case {
    const FailedFileOperation* failed;
    const InputPlace* input;
    std::string_view detail, line;
  } cases[] = {
      {&missing, nullptr, "",
       "orifeed1: cannot open input \"export.txt\" (/srv/bbs/export.txt): No such file or directory"},
      // A file operation is named before the input line, which says nothing of it.
      {&missing, &input, "",
       "orifeed1: cannot open input \"export.txt\" (/srv/bbs/export.txt): No such file or directory"},
      {&unresolved, nullptr, "", "orifeed1: cannot open input \"D:\\X\": Illegal function call"},
      {&refused, nullptr, "", "orifeed1: cannot open output \"mail.in\" (/srv/mail.in): Illegal function call"},
      {nullptr, &input, "", "orifeed1: export.txt line 1234: Illegal function call"},
      {nullptr, nullptr, "", "orifeed1: Illegal function call"},
      {nullptr, nullptr, "standard input ended", "orifeed1: Illegal function call: standard input ended"},
  };
  for (const auto& c : cases) {
    // The expected line labels a failing case, since the cases have no names.
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(failure_line("orifeed1", "Illegal function call", c.failed, c.input, c.detail), c.line);
  }
}

TEST(Diagnostic, SummaryLine) {
  EXPECT_EQ(summary_line("inetfeed", 3, 50, 1327, "/var/mailbox/MAIL/mail.in"),
            "inetfeed: 3 messages converted, 50 input lines read, 1327 bytes written to "
            "/var/mailbox/MAIL/mail.in");
  // Three ones check each singular separately from the plurals above and the zeros below.
  EXPECT_EQ(summary_line("orifeed1", 1, 1, 1, "/m"),
            "orifeed1: 1 message converted, 1 input line read, 1 byte written to /m");
  EXPECT_EQ(summary_line("orifeed1", 0, 0, 0, "/m"),
            "orifeed1: 0 messages converted, 0 input lines read, 0 bytes written to /m");
}

}  // namespace
