/*
 * Checks the run's decisions without a file, a child process or a waiting clock: bytes, exit
 * statuses, file states and times are all handed in as values. Most tests walk a table of cases,
 * with SCOPED_TRACE naming the case that failed. The tests share no state; within one test,
 * though, a Settings or Settling object may carry over from one step to the next, so the order of
 * those steps matters. The outcome lines are compared whole, so a change of wording in
 * outcome_line has to be made here too.
 */
#include "run_steps.h"

#include <gtest/gtest.h>

#include "check_report.h"
#include "text.h"

using namespace std::string_literals;
using namespace std::string_view_literals;
using namespace std::chrono_literals;

namespace {

// One complete message as the mail box reads it: the send line with the BID behind "$", a title, a
// text line and the closing /EX. The BID is the only thing that varies, so two calls with the same
// BID give identical messages.
std::string message(const std::string& bid) {
  return "SB ALL@NLD <PA3QRS $" + bid + "\r\nTitle " + bid + "\r\ntext\r\n/EX\r\n";
}

}  // namespace

// Each configuration is head, the entry under test, then tail, so that a refusal comes from the
// entry between them. The literals with a NUL need the s suffix, or they would end at the NUL.
TEST(RunSteps, MirfeedOutput) {
  const std::string head = "#CB-CALL\r\nNL14AB\r\n";
  const std::string tail = "#ROUTE\r\nMIRNET\r\n#TEXTHEADER\r\nA line\r\n";
  struct Case {
    std::string cfg;
    std::string output;  // empty: refused
  } cases[] = {
      {head + "#OUTPUT\r\nOUT.IMP\r\n" + tail, "OUT.IMP"},
      {head + "#OUTPUT\r\nA.IMP\r\n#OUTPUT\r\nB.IMP\r\n" + tail, "B.IMP"},     // the last counts
      {head + "#OUT\0PUT\r\n/tmp/x\r\n"s + tail, ""},                          // NUL dropped: #OUTPUT
      {head + "#OUT\0PUT\r\nB.IMP\r\n"s + tail, "B.IMP"},
      {head + "#OUTPUT\r\nX\r/etc/y\r\n" + tail, ""},                          // a CR ends a line
      {head + "#OUTPUT\n\r/etc/y\r\n" + tail, "\n"},                           // an LF is data
      {head + "#OUTPUTS\r\nC:\\MAIL\\B.IMP\r\n" + tail, ""},
      {head + "#OUTPUT\r\n..\r\n" + tail, ""},
      {head + "#OUTPUT\r\nexport.TXT\r\n" + tail, ""},
      {head + "#OUTPUT\r\nmirfeed.cfg\r\n" + tail, ""},
      {head + "#OUTPUT\r\nMail\r\n" + tail, ""},
      {head + "#OUTPUT\r\n\r\n" + tail, ""},
      {head + tail, ""},                                                        // no #OUTPUT
      {head + "#OUTPUT\r\nB.IMP\r\n", ""},                                      // no #TEXTHEADER
      {head + "#OUTPUT\r\nB.IMP\r\nREM\r\n" + tail, ""},                        // no keyword line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.cfg));
    std::string error;
    const std::optional<std::string> got = mirfeed_output(c.cfg, error);
    // "\n" in the table also stands for a refusal: a name with a line feed holds a control byte
    // and can never be a plain file name.
    if (c.output.empty() || c.output == "\n") {
      EXPECT_FALSE(got) << *got;
      EXPECT_FALSE(error.empty());
    } else {
      ASSERT_TRUE(got) << error;
      EXPECT_EQ(*got, c.output);
    }
  }
}

// One Settings object gains a setting at a time, so each expected list is the one before it with
// the new option in its fixed place, ahead of "--".
TEST(RunSteps, ToolArguments) {
  Settings s;
  s.tool = "orifeed1";
  // With nothing set but the tool, no option appears, which shows that a max_text of 0 and empty
  // strings count as not given.
  EXPECT_EQ(tool_arguments(s), (std::vector<std::string>{"--", "export.txt"}));
  EXPECT_EQ(batch_name(s, ""), "mail.in");
  s.tool = "inetfeed";
  s.fit = true;
  EXPECT_EQ(tool_arguments(s), (std::vector<std::string>{"--fit", "--", "export.txt"}));
  s.call = "PI8ABC";
  EXPECT_EQ(tool_arguments(s), (std::vector<std::string>{"--fit", "--call", "PI8ABC", "--", "export.txt"}));
  s.max_text = 4096;
  EXPECT_EQ(tool_arguments(s), (std::vector<std::string>{"--fit", "--call", "PI8ABC", "--max-text",
                                                         "4096", "--", "export.txt"}));
  EXPECT_EQ(batch_name(s, ""), "MAIL/mail.in");
  s.tool = "mirfeed1";
  // The same settings still hold fit, call and max_text, but the batch name depends on the tool
  // alone.
  EXPECT_EQ(batch_name(s, "OUT.IMP"), "OUT.IMP");
}

// The batch is named "-batch" on purpose: it has to stand behind "--" to be taken as a file and
// not as an option.
TEST(RunSteps, DeliverCommand) {
  Settings s;
  s.import_file = "/srv/fbb/mail/mail.in";
  EXPECT_EQ(deliver_command(s, "/bin", "/arch", "-batch"),
            (std::vector<std::string>{"/bin/mailfeed-deliver", "--archive", "/arch", "--", "-batch",
                                      "/srv/fbb/mail/mail.in"}));
  // 0 is a wait that was given, so "--wait 0" must appear, while the call above, with no wait set,
  // has no such option.
  s.wait = 0;
  s.strict = true;
  EXPECT_EQ(deliver_command(s, "/bin", "/arch", "-batch"),
            (std::vector<std::string>{"/bin/mailfeed-deliver", "--archive", "/arch", "--wait", "0",
                                      "--strict", "--", "-batch", "/srv/fbb/mail/mail.in"}));
}

// Every end is judged three ways: by tool_end without and with fit, and by deliver_end. Status 4
// is the one row where fit changes the answer, and it means something else again for the delivery.
TEST(RunSteps, Ends) {
  Settings plain, fit;
  fit.fit = true;
  struct Case {
    ChildEnd end;
    ToolEnd tool, tool_fit;
    DeliverEnd deliver;
  } cases[] = {
      {{false, 0}, ToolEnd::converted, ToolEnd::converted, DeliverEnd::delivered},
      {{false, 1}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::refused},
      {{false, 2}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::refused},
      {{false, 3}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::not_now},
      {{false, 4}, ToolEnd::failed, ToolEnd::converted_skipping, DeliverEnd::not_now},
      {{false, 5}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::delivered_not_archived},
      {{false, 255}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::refused},
      {{true, 9}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::killed},
      {{true, 15}, ToolEnd::failed, ToolEnd::failed, DeliverEnd::killed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.end.signalled) + " " + std::to_string(c.end.code));
    EXPECT_EQ(tool_end(plain, c.end), c.tool);
    EXPECT_EQ(tool_end(fit, c.end), c.tool_fit);
    EXPECT_EQ(deliver_end(c.end), c.deliver);
  }
}

// Times are offsets from a fixed t0, so no test sleeps. In the third case the file grows at 1500
// ms, so with 2 seconds to settle it is taken at 3500 ms and not at 2000 ms.
TEST(RunSteps, Settling) {
  const auto t0 = Settling::Clock::time_point{};
  const FileState a{1, 2, 10, 100, 100};
  FileState grown = a;
  grown.size = 20;
  FileState touched = a;
  // Size and modification time stay as they were, so only the comparison of changed_ns can notice
  // this. If it were missed, the look at 2500 ms would take the file instead of waiting.
  touched.changed_ns = 200;  // the same size, written over, or its mode changed
  struct Look {
    std::chrono::milliseconds at;
    FileState state;
    Settling::Step step;
  };
  // In the last case the file switches between two states every 900 ms, never quiet for its 1
  // second. At 5000 ms, five settle times after the start, it is given up, although its state is
  // then the one it began with.
  struct Case {
    int settle;
    std::vector<Look> looks;
  } cases[] = {
      {0, {{0ms, a, Settling::Step::take}}},
      {2, {{0ms, a, Settling::Step::wait}, {1999ms, a, Settling::Step::wait}, {2000ms, a, Settling::Step::take}}},
      {2, {{0ms, a, Settling::Step::wait}, {1500ms, grown, Settling::Step::wait},
           {3000ms, grown, Settling::Step::wait}, {3500ms, grown, Settling::Step::take}}},
      {2, {{1000ms, touched, Settling::Step::wait}, {2500ms, touched, Settling::Step::wait}}},
      {1, {{900ms, grown, Settling::Step::wait}, {1800ms, a, Settling::Step::wait},
           {2700ms, grown, Settling::Step::wait}, {3600ms, a, Settling::Step::wait},
           {4500ms, grown, Settling::Step::wait}, {5000ms, a, Settling::Step::give_up}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settle);
    // A new object for each case, as the looks of one case build on each other: look remembers the
    // last state and when it changed.
    Settling settling(c.settle, a, t0);
    for (const Look& look : c.looks) {
      SCOPED_TRACE(look.at.count());
      EXPECT_EQ(settling.look(look.state, t0 + look.at), look.step);
    }
  }
}

// In each row messages equals delivered, repeats and refused added up. The second row gives 3 = 1
// + 2 + 0.
TEST(RunSteps, CountAgainstHistory) {
  BidSet history;
  // The two BIDs differ in letter case so that "Old2" in a batch shows that case does not matter
  // in the lookup.
  read_seen("OLD1\nold2\n", history);
  struct Case {
    std::string batch;
    long long messages, delivered, repeats, refused;
    std::vector<std::string> bids;
  } cases[] = {
      {message("NEW1") + message("NEW2"), 2, 2, 0, 0, {"NEW1", "NEW2"}},
      {message("NEW1") + message("OLD1") + message("Old2"), 3, 1, 2, 0, {"NEW1"}},
      {message("NEW1") + message("NEW1"), 2, 1, 0, 1, {"NEW1"}},  // a repeat within the batch
      {"text\r\n" + message("NEW1"), 1, 1, 0, 0, {"NEW1"}},      // text between messages
      {"", 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.batch));
    const BatchCount count = count_batch(c.batch, history);
    EXPECT_EQ(count.messages, c.messages);
    EXPECT_EQ(count.delivered, c.delivered);
    EXPECT_EQ(count.repeats, c.repeats);
    EXPECT_EQ(count.refused, c.refused);
    EXPECT_EQ(count.bids, c.bids);
  }
  // OLD1 is left out as already in the history, and new1 as the same BID as NEW1 before it. The
  // first spelling is the one written.
  EXPECT_EQ(history_lines({"NEW1", "OLD1", "new1", "NEW2"}, history), "NEW1\nNEW2\n");
}

TEST(RunSteps, Names) {
  EXPECT_TRUE(holds_text("a"));
  // A control byte outside the listed blanks counts as text.
  EXPECT_TRUE(holds_text("\x01"));
  EXPECT_FALSE(holds_text(""));
  // The NUL is appended as a char, since the s literal before it holds none. Every byte here is
  // one that holds_text passes over.
  EXPECT_FALSE(holds_text(" \r\n\t\x1a"s + '\0'));
  // The four inputs cover mixed line ends with an open last line, a single CR LF, no bytes at all,
  // and one line without an end.
  for (const auto& [bytes, lines] : {std::pair{"a\r\nb\rc\nd"sv, 4}, {"a\r\n"sv, 1}, {""sv, 0}, {"x"sv, 1}}) {
    EXPECT_EQ(line_count(bytes), lines) << printable(bytes);
  }
  // These seconds are midnight UTC at the start of 2027. The expected stamp holds in any local
  // time zone, because stamp_of formats UTC.
  const auto when = std::chrono::system_clock::time_point{} + std::chrono::seconds(1798761600);
  EXPECT_EQ(stamp_of(when, 4711), "20270101-000000-4711");
  EXPECT_EQ(taken_name("host.txt", "S"), "host.txt.taken-S");
  EXPECT_TRUE(is_taken_name("host.txt.taken-20261231-010203", "host.txt"));
  // The prefix alone is not enough; at least one byte of stamp must follow it.
  EXPECT_FALSE(is_taken_name("host.txt.taken-", "host.txt"));
  EXPECT_FALSE(is_taken_name("other.txt.taken-1", "host.txt"));
  EXPECT_FALSE(is_taken_name("host.txt.failed-1", "host.txt"));
}

TEST(RunSteps, OutcomeLine) {
  RunReport base;
  base.feed = "host";
  base.tool = "orifeed1";
  base.export_file = "/s/host.txt";
  base.import_file = "/m/mail.in";
  // Each case starts from a fresh copy of base, so a field set for one line cannot leak into
  // another.
  auto with = [&](auto change) {
    RunReport o = base;
    change(o);
    return o;
  };
  struct Case {
    RunReport outcome;
    std::string line;
  } cases[] = {
      {with([](RunReport& o) { o.kind = RunReport::Kind::no_export; }),
       "host: no export at /s/host.txt: nothing to convert"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::busy; o.where = "/w/.lock"; }),
       "host: another run of the feed holds /w/.lock: nothing done"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::not_a_file; o.reason = "a FIFO"; o.where = "/s/host.txt.refused-1"; }),
       "host: /s/host.txt is a FIFO, no regular file: refused, nothing delivered; moved aside as /s/host.txt.refused-1"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::still_written; o.reason = "it changed"; }),
       "host: /s/host.txt is still being written (it changed): not taken, nothing delivered; a later run takes it"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::quiet_night; o.where = "/a/host.txt.1"; }),
       "host: orifeed1 /s/host.txt: no message in it, nothing delivered; export archived as /a/host.txt.1"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::no_message; o.lines = 1; o.where = "/f/x"; }),
       "host: orifeed1 /s/host.txt: 1 line but no message in it: no export of orifeed1? Nothing delivered; export kept as /f/x"},
      {with([](RunReport& o) {
         o.kind = RunReport::Kind::delivered;
         // In the order of BatchCount's members: 4 messages, of which 1 delivered, 2 repeats and 1
         // refused. The single delivery also checks the singular "1 message".
         o.count = {4, 1, 2, 1, {}};
         o.where = "/a/host.txt.1";
       }),
       "host: orifeed1 /s/host.txt: 1 message delivered to /m/mail.in, 2 repeats of BIDs delivered there "
       "before (the mail box drops them), 1 refused by the mail box; export archived as /a/host.txt.1"},
      {with([](RunReport& o) {
         o.kind = RunReport::Kind::delivered;
         o.tool = "inetfeed";
         // No repeats and no refusals, so the line must say "0 repeats" and "0 refused" and not
         // drop these parts.
         o.count = {3, 3, 0, 0, {}};
         o.skipped = true;
         o.log = "/l/1.log";
         o.where = "/a/x";
         // This clause comes last, behind the place of the archived export.
         o.also = "the BID history not written";
       }),
       "host: inetfeed /s/host.txt: 3 messages delivered to /m/mail.in, 0 repeats of BIDs delivered there "
       "before (the mail box drops them), 0 refused by the mail box, mails skipped by inetfeed --fit "
       "(named in the log /l/1.log); export archived as /a/x; the BID history not written"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::not_delivered; o.reason = "r"; o.where = "/f/x"; o.log = "/l"; }),
       "host: NOT delivered: r; export kept as /f/x (move it to /s/host.txt to run it again); log /l"},
      {with([](RunReport& o) { o.kind = RunReport::Kind::not_delivered; o.reason = "r"; o.where = "/t/x"; o.waits = true; }),
       "host: NOT delivered: r; export waits in /t/x for the next run"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_line(c.outcome), c.line);
  }
}
