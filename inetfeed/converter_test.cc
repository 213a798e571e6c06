// INETFEED's line handling on lines in memory.
#include "converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_process.h"
#include "recording_output.h"

namespace {

using Lines = std::vector<std::string>;

// What one run leaves behind. `stop` is the message of the failure stop that ended the run, or
// empty when the run reached its end.
struct Outcome {
  Lines written;
  std::vector<Int> counts;
  std::string stop;
};

// The whole run of the tool over the lines: every line taken, then the end of the input.
Outcome convert(const Lines& input) {
  // The output is made outside the guarded call, so lines and counts recorded before a failure
  // stop can still be read and compared after it.
  RecordingOutput out;
  InetConverter converter(out);
  Outcome run;
  run.stop = stop_message([&] {
    for (const std::string& line : input) converter.take(line);
    converter.finish();
  });
  run.written = out.lines;
  run.counts = out.counts;
  return run;
}

// Each line is cut to 80 bytes because the failure cases feed lines about as long as kTextLimit,
// which would swamp the trace.
std::string trace_of(const Lines& lines) {
  std::string shown;
  for (const std::string& line : lines) shown += printable(line.substr(0, 80)) + " | ";
  return shown;
}

struct Case {
  Lines input;
  Lines want;
};

// For runs that must reach their end. `stop` is compared as well as the lines, so an unexpected
// failure stop shows its message next to the shortened output.
void check_written(const Case& c) {
  SCOPED_TRACE(trace_of(c.input));
  const Outcome run = convert(c.input);
  EXPECT_EQ(run.stop, "");
  EXPECT_EQ(run.written, c.want);
}

}  // namespace

// The first "Date:" line writes nothing, each later one writes "/EX" for the message before it,
// and finish adds one more whatever came before. So three Date lines give three "/EX", and empty
// input still gives one.
TEST(InetConverter, DateLinesEndMessages) {
  const Case cases[] = {
      {{}, {"/EX"}},
      {{"Date: Mon, 21 Dec 2026"}, {"/EX"}},
      {{"Date: 1", "a", "Date: 2", "b", "Date: 3", "c"}, {"a", "/EX", "b", "/EX", "c", "/EX"}},
      {{"Date: 1", "Date: 2"}, {"/EX", "/EX"}},
      {{"no date", "", "at all"}, {"no date", "", "at all", "/EX"}},
      {{"X-Before: 1", "Date: 1", "body"}, {"X-Before: 1", "body", "/EX"}},
      {{"Date: 1", "body", "Date: in the body ends the message"}, {"body", "/EX", "/EX"}},
  };
  for (const Case& c : cases) check_written(c);
}

// Only the start of a line counts, so "XQ4ZRV de PA3XYZ" is dropped whole. From and Message-ID
// lines are stored, not written; with no To or Subject line to use them, nothing of them shows.
TEST(InetConverter, DroppedLines) {
  const Case cases[] = {
      {{"Bid: 123_PI8ABC", "BID:", "BID:x", "XQ4ZRV", "XQ4ZRV de PA3XYZ", "kept"}, {"kept", "/EX"}},
      {{"From: A@h", "Message-ID: <1@h>"}, {"/EX"}},
  };
  for (const Case& c : cases) check_written(c);
}

// A line whose start differs from a key in any way is an ordinary line, copied as read.
TEST(InetConverter, NearKeysAreCopied) {
  // Many of these share their first byte with a key, so they enter that key's case and must fall
  // out of it to the final write. The empty line takes the default case.
  const Lines near_keys = {
      "date: x", "Date : x", "DATE: x", "Dat", "Message-Id: <a@b>", "Message-ID <a@b>",
      "From pa3xyz@example.nl Mon Dec 21 10:00:00 2026", "from: a@b", "Reply-To: a@b",
      "X-Original-To: a@b", " To: a@b", "To :a@b", "TO: a@b", "Subject x", "subject: x",
      "bid: 1", "BId: 1", "Bid 1", "xq4zrv", "XQ4ZR", "", "\t", "\xE9t\xE9: \xFC",
  };
  Lines want = near_keys;
  want.push_back("/EX");
  check_written({near_keys, want});
}

// Three bytes are cut from the To line, so "To: ALL" keeps its blank and gives two after "SB",
// while "To:PE1ABC@x" gives one. The call starts at the 7th byte: in "From:PA3XYZ@h" that is the
// "A", and the "@" is the 12th, so 12 - 7 = 5 bytes remain, "A3XYZ". Without a BID the line ends
// in a blank.
TEST(InetConverter, SendLine) {
  const Case cases[] = {
      {{"From: PA3XYZ@example.nl", "Message-ID: <123@host.nl>", "To: PE1ABC@pi8abc.nl"},
       {"SB  PE1ABC@ZOPRAK <PA3XYZ $123_host.nl", "/EX"}},
      {{"From: A@h", "To:PE1ABC@x"}, {"SB PE1ABC@ZOPRAK <A ", "/EX"}},
      {{"From: A@h", "To: ALL"}, {"SB  ALL <A ", "/EX"}},
      {{"From: A@h", "To: a@b.nl, c@d.nl"}, {"SB  a@ZOPRAK <A ", "/EX"}},
      {{"From: A@h", "To: a@"}, {"SB  a@ZOPRAK <A ", "/EX"}},
      {{"From: A@h", "To:"}, {"SB  <A ", "/EX"}},
      {{"From: A@h", "To: Jan <jan@b.nl>"}, {"SB  Jan <jan@ZOPRAK <A ", "/EX"}},
      {{"From:PA3XYZ@h", "To: x"}, {"SB  x <A3XYZ ", "/EX"}},
      {{"From: Jan Jansen <jan@example.nl>", "To: x"}, {"SB  x <Jan Jansen <jan ", "/EX"}},
      {{"From: a@b@c", "To: x"}, {"SB  x <a ", "/EX"}},
      {{"From: @h", "To: x"}, {"SB  x < ", "/EX"}},
      {{"To: x@y"}, {"SB  x@ZOPRAK < ", "/EX"}},
      {{"From: nobody", "To: y"}, {"SB  y < ", "/EX"}},
      {{"From: J\xFCrgen@h", "To: M\xE9lanie@x"}, {"SB  M\xE9lanie@ZOPRAK <J\xFCrgen ", "/EX"}},
  };
  for (const Case& c : cases) check_written(c);
}

// The sender call, the saved From line and the BID live for the whole run.
TEST(InetConverter, ValuesCarriedOver) {
  // Only the BID is used up by a send line; the call and the From line stay. A From line without
  // "@" replaces the saved line but not the call. The "<0@h>" cases expect that identifier to
  // leave the BID text as it was, whether empty or still waiting.
  const Case cases[] = {
      {{"Date: 1", "From: A@h", "To: x", "Date: 2", "To: y"},
       {"SB  x <A ", "/EX", "SB  y <A ", "/EX"}},
      {{"From: A@h", "To: x", "From: nobody", "To: y"}, {"SB  x <A ", "SB  y <A ", "/EX"}},
      {{"From: A@h", "Message-ID: <1@h>", "To: x", "To: y"}, {"SB  x <A $1_h", "SB  y <A ", "/EX"}},
      {{"Date: 1", "From: A@h", "To: x", "Message-ID: <1@h>", "Date: 2", "From: B@h", "To: y"},
       {"SB  x <A ", "/EX", "SB  y <B $1_h", "/EX"}},
      {{"From: A@h", "Message-ID: <1@h>", "To: x", "Message-ID: <0@h>", "To: y"},
       {"SB  x <A $1_h", "SB  y <A ", "/EX"}},
      {{"From: A@h", "Message-ID: <1@h>", "Message-ID: <0@h>", "To: x"}, {"SB  x <A $1_h", "/EX"}},
      {{"From: A@h", "Message-ID: <1@h>", "Message-ID: <2@h>", "To: x"}, {"SB  x <A $2_h", "/EX"}},
      {{"Date: 1", "From: A@h", "Date: 2", "Subject: Hi"}, {"/EX", "Hi", "\rFrom: A@h\r", "/EX"}},
      {{"From: A@h", "body", "From: B@h", "Subject: s"}, {"body", "s", "\rFrom: B@h\r", "/EX"}},
  };
  for (const Case& c : cases) check_written(c);
}

// "Subject:" is 8 bytes and 9 are cut, so the byte behind the colon goes even when it is no blank:
// "Subject:Hello" gives "ello" and "Subject:x" an empty title. With no From line yet, the origin
// line is just its two CRs.
TEST(InetConverter, TitleAndOriginLines) {
  const Case cases[] = {
      {{"From: A@h", "Subject: Hello world"}, {"Hello world", "\rFrom: A@h\r", "/EX"}},
      {{"From: A@h", "Subject:Hello"}, {"ello", "\rFrom: A@h\r", "/EX"}},
      {{"From: A@h", "Subject: "}, {"", "\rFrom: A@h\r", "/EX"}},
      {{"From: A@h", "Subject:x"}, {"", "\rFrom: A@h\r", "/EX"}},
      {{"Subject: Hi"}, {"Hi", "\r\r", "/EX"}},
      {{"From:@h", "Subject: s"}, {"s", "\rFrom:@h\r", "/EX"}},
  };
  for (const Case& c : cases) check_written(c);
}

TEST(InetConverter, FailureStops) {
  const std::string illegal = "Illegal function call";
  // Exactly kTextLimit bytes long, so the line itself is accepted and the two CRs of the origin
  // line take it over the limit. The title is written before that join, hence the "s" in the
  // expected lines.
  const std::string long_from = "From: " + std::string(kTextLimit - 6, 'f');
  // This is 4 + (kTextLimit - 10) + 1 = kTextLimit - 5 bytes. The 6 bytes of "ZOPRAK" put behind
  // the "@" make it one byte too long.
  const std::string long_to = "To: " + std::string(kTextLimit - 10, 't') + "@";
  const struct {
    Lines input;
    Lines want;
    std::string stop;
  } cases[] = {
      {{"From: A@h", "kept", "Subject:"}, {"kept"}, illegal},
      {{"From:@h", "kept", "To: x"}, {"kept"}, illegal},
      {{"kept", "Message-ID: none"}, {"kept"}, illegal},
      {{long_from, "Subject: s"}, {"s"}, illegal},
      {{"From: A@h", long_to}, {}, illegal},
  };
  // `want` holds only what was written before the stop. It has no closing "/EX", because the stop
  // leaves the run before finish is called.
  for (const auto& c : cases) {
    SCOPED_TRACE(trace_of(c.input));
    const Outcome run = convert(c.input);
    EXPECT_EQ(run.stop, c.stop);
    EXPECT_EQ(run.written, c.want);
  }
}

// The counter is shown before every line is handled, and only then.
TEST(InetConverter, CounterShownForEveryLine) {
  // A Date line is shown the count from before its own step: the second one shows 0 and the "b"
  // behind it 1. finish shows nothing, so empty input gives no counts.
  const struct {
    Lines input;
    std::vector<Int> want;
  } cases[] = {
      {{}, {}},
      {{"a", "b"}, {0, 0}},
      {{"Date: 1", "a", "Date: 2", "b", "Date: 3"}, {0, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(trace_of(c.input));
    EXPECT_EQ(convert(c.input).counts, c.want);
  }
}

TEST(InetConverter, CounterWraps) {
  // The first Date line does not count, so 32769 of them step the counter 32768 times, just enough
  // for the line behind them to see it wrapped.
  Lines input(32769, "Date: x");
  input.push_back("last");
  const Outcome run = convert(input);
  // Stops the test here if a count is missing, since the lines below index into the vector.
  ASSERT_EQ(run.counts.size(), input.size());
  // Shown before the last Date line is handled, after 32767 steps; that line then makes the step
  // to -32768.
  EXPECT_EQ(run.counts[32768], 32767);
  EXPECT_EQ(run.counts.back(), -32768);
  // 32768 "/EX" from the Date lines, then "last", then the "/EX" of finish.
  EXPECT_EQ(run.written.size(), 32770u);
  EXPECT_EQ(run.written[32767], "/EX");
  EXPECT_EQ(run.written[32768], "last");
}
