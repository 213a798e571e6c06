// The text of the report.
#include "check_report.h"

#include <gtest/gtest.h>

TEST(CheckReport, Printable) {
  EXPECT_EQ(printable("SB A@B <C $D"), "SB A@B <C $D");
  // The length 9 is needed because the literal holds a NUL, at which a plain conversion would stop
  // after "a".
  EXPECT_EQ(printable(std::string("a\0\x1b\t\r\\\x7f\x80\xfe", 9)), "a\\x00\\x1B\\t\\r\\\\\\x7F\\x80\\xFE");
}

TEST(CheckReport, Lines) {
  Verdict v;
  v.number = 3;
  v.line = 25;
  v.send_line = "SB ALL@NLD <PA3QRS $UNPROTO_MSG";
  v.outcome = Outcome::dropped;
  // The raw tab must come out as a backslash and "t", or the TSV line would gain a column.
  v.reasons = {"the BID \"UNPROTO_MSG\" came before", "tab\there"};
  EXPECT_EQ(verdict_text("mail.in", v),
            "mail.in:25: message 3: dropped: the BID \"UNPROTO_MSG\" came before; tab\\there\n"
            "    SB ALL@NLD <PA3QRS $UNPROTO_MSG\n");
  EXPECT_EQ(verdict_tsv(v),
            "3\t25\tdropped\tthe BID \"UNPROTO_MSG\" came before; tab\\there\t"
            "SB ALL@NLD <PA3QRS $UNPROTO_MSG\n");
  v.outcome = Outcome::imported;
  // Without reasons the text form leaves out the part after the outcome, while the TSV form keeps
  // two tabs in a row.
  v.reasons.clear();
  v.send_line = "SB A\tB";
  EXPECT_EQ(verdict_text("in", v), "in:25: message 3: imported\n    SB A\\tB\n");
  EXPECT_EQ(verdict_tsv(v), "3\t25\timported\t\tSB A\\tB\n");

  Totals t;
  EXPECT_EQ(summary_text(t), "0 messages offered: 0 imported, 0 changed, 0 dropped, 0 lost\n");
  t.count(v);
  EXPECT_EQ(summary_text(t), "1 message offered: 1 imported, 0 changed, 0 dropped, 0 lost\n");

  // Text between messages is no message: it has no number.
  v.number = 0;
  v.outcome = Outcome::lost;
  v.reasons = {"text between messages: the mail box passes it over"};
  v.send_line = "junk";
  EXPECT_EQ(verdict_text("in", v),
            "in:25: text: lost: text between messages: the mail box passes it over\n    junk\n");
  EXPECT_EQ(verdict_tsv(v), "0\t25\tlost\ttext between messages: the mail box passes it over\tjunk\n");
}
