// MIRFEED1's line handling on lines in memory.
#include "converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_process.h"

namespace {

// Feeds lists of text lines to a MirConverter in memory and compares what it writes and shows with
// spelled-out expectations. Header lines are wrapped into whole messages, several messages can be
// strung together, and one fresh converter takes them line by line. A recording output sorts its
// calls into written lines and screen lines, and a failure stop becomes the last written entry.
// Because every run has its own converter, state carried between messages shows up only within one
// run.
const std::string kSignature = "* * Mail Transfer from 144 Mhz packet by ZK8WUT **";

// In order: CB call, output path, route, text header lines. The converter never uses the path, so
// no file is opened; the other two strings come back in each send line as "MIRNET.NLD <NL14AB $".
Configuration standard_config() { return {"NL14AB", "OUT.IMP", "MIRNET.NLD", {}}; }

struct Conversion {
  std::vector<std::string> file;    // lines written; a stop adds "stop: " and its message
  std::vector<std::string> screen;  // "count N" and "row 2: line", in order
};

// Holds only a pointer to the Conversion, which must outlive it. File and screen calls land in
// separate lists, so their order relative to each other is not recorded.
class Transcript : public MirOutput {
 public:
  explicit Transcript(Conversion& run) : run_(&run) {}
  void write_line(std::string_view line) override { run_->file.emplace_back(line); }
  void show_count(Int count) override { run_->screen.push_back("count " + std::to_string(count)); }
  void show_routing_line(std::string_view line) override {
    run_->screen.push_back("row 2: " + std::string(line));
  }

 private:
  Conversion* run_;
};

// The converter keeps the address of the configuration. The default argument is a temporary, but
// it lives until the full expression with the call ends, which is longer than the converter does.
Conversion convert(const std::vector<std::string>& input, const Configuration& config = standard_config()) {
  Conversion run;
  Transcript out(run);
  MirConverter converter(config, out);
  // start() comes first, as in the tool, so every screen list opens with "count 0". Both the
  // output and the run stand outside the lambda, so what was recorded before a stop is still there
  // afterwards.
  const std::string stop = stop_message([&] {
    converter.start();
    for (const auto& line : input) converter.take(line);
  });
  // Added behind the lines already written, so a case can tell how far the conversion got before
  // it stopped.
  if (!stop.empty()) run.file.push_back("stop: " + stop);
  return run;
}

// Only for trace texts: it makes the line borders of a list visible in a failure message.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\r\n";
  return all;
}

// The send lines of a run, in order.
std::vector<std::string> send_lines(const Conversion& run) {
  std::vector<std::string> found;
  // rfind with position 0 can match only at the start of the line. Body lines that begin with "SB
  // " would be counted as well, so the inputs must not have them.
  for (const auto& line : run.file) {
    if (line.rfind("SB ", 0) == 0) found.push_back(line);
  }
  return found;
}

// A message of the host export with the given header lines.
std::vector<std::string> message(const std::vector<std::string>& header) {
  // The first "From:" line ends the seek phase, and the lines ahead of it are dropped there. It
  // lacks the ".NLD.EU" of the second one, so an expectation shows which of the two was written.
  std::vector<std::string> lines = {"Msg: 17", "Date: 22-12-26 10:15", "From: PE1ABC@PI8ABC"};
  lines.insert(lines.end(), header.begin(), header.end());
  // The second "From:" line ends the header and triggers the head block; "/EX" closes the body, so
  // another message can follow directly.
  lines.insert(lines.end(), {"From: PE1ABC@PI8ABC.NLD.EU", "text", "/EX"});
  return lines;
}

// The messages go through one converter one after the other, which is what the tests of kept
// values and cut positions need.
std::vector<std::string> messages(const std::vector<std::vector<std::string>>& headers) {
  std::vector<std::string> lines;
  for (const auto& header : headers) {
    const auto one = message(header);
    lines.insert(lines.end(), one.begin(), one.end());
  }
  return lines;
}

}  // namespace

// "To  : ALL@WW" loses 6 characters, is cut behind the "@" to "ALL@", and the route follows
// directly. The "R:" line leaves no trace, because the BID is not an unproto one. The text header
// lines, empty ones included, belong between the second empty line and the "From:" line. The
// signature is a copy of the converter's own constant, so both must change together.
TEST(MirConverter, HeadBlock) {
  const std::vector<std::string> input = {
      "Msg: 17", "Date: 22-12-26", "From: PE1ABC@PI8ABC", "To  : ALL@WW", "BID : 4711_PI8ABC",
      "Title: Meeting", "R:261222/1015z @:PI8ABC", "From: PE1ABC@PI8ABC.NLD.EU", "Hello", "/EX"};
  struct Case { std::vector<std::string> text_header_lines; std::vector<std::string> file; } cases[] = {
      {{},
       {"SB ALL@MIRNET.NLD <NL14AB $4711_PI8ABC", "Meeting", "", kSignature, "",
        "From: PE1ABC@PI8ABC.NLD.EU", "Hello", "/EX"}},
      {{"Via the gateway"},
       {"SB ALL@MIRNET.NLD <NL14AB $4711_PI8ABC", "Meeting", "", kSignature, "", "Via the gateway",
        "From: PE1ABC@PI8ABC.NLD.EU", "Hello", "/EX"}},
      {{"1", "", "3", "4", "5"},
       {"SB ALL@MIRNET.NLD <NL14AB $4711_PI8ABC", "Meeting", "", kSignature, "", "1", "", "3", "4",
        "5", "From: PE1ABC@PI8ABC.NLD.EU", "Hello", "/EX"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(joined(c.text_header_lines)));
    Configuration config = standard_config();
    config.text_header_lines = c.text_header_lines;
    EXPECT_EQ(convert(input, config).file, c.file);
  }
}

// Empty lines are copied at once in the seek and header phases, while the head block waits for its
// "From:" line. In the first case two from each phase therefore precede the send line, and the two
// after "/EX" are again copied by the seek phase. A bare "From:" is enough to start a header.
TEST(MirConverter, EmptyLinesAheadOfTheSendLine) {
  struct Case { std::vector<std::string> input; std::vector<std::string> file; } cases[] = {
      {{"", "Msg: 1", "", "Date: x", "R:x", "From:", "", "To  : A@B", "", "From: X", "/EX", "", ""},
       {"", "", "", "", "SB A@MIRNET.NLD <NL14AB $", "", "", kSignature, "", "From: X", "/EX", "",
        ""}},
      // Without a "From:" line nothing but the empty lines is written.
      {{"Msg: 1", "", "Date: x", "", "text"}, {"", ""}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(joined(c.input)));
    EXPECT_EQ(convert(c.input).file, c.file);
  }
}

// The value is cut behind its first "@" and then at its first space. "PE1ABC XYZ@PI8ABC" becomes
// "PE1ABC XYZ@", the space at 6 leaves "PE1ABC", and the "@" is put back. In "PE1ABC@ PI8ABC" the
// space lies behind the cut, so the "@" is still part of the name. A leading space gives an empty
// name, and only "@" remains.
TEST(MirConverter, Addressee) {
  struct Case { std::string to_line; std::string send_line; } cases[] = {
      {"To  : PE1ABC@PI8ABC.NLD.EU", "SB PE1ABC@MIRNET.NLD <NL14AB $"},
      {"To  : PE1ABC @PI8ABC", "SB PE1ABC@MIRNET.NLD <NL14AB $"},
      {"To  : PE1ABC@ PI8ABC", "SB PE1ABC@MIRNET.NLD <NL14AB $"},
      {"To  : PE1ABC @ PI8ABC", "SB PE1ABC@MIRNET.NLD <NL14AB $"},
      {"To  : PE1ABC XYZ@PI8ABC", "SB PE1ABC@MIRNET.NLD <NL14AB $"},
      {"To  :  PE1ABC@PI8ABC", "SB @MIRNET.NLD <NL14AB $"},
      {"To  : @PI8ABC", "SB @MIRNET.NLD <NL14AB $"},
      {"To  :xPE1ABC@PI8ABC", "SB PE1ABC@MIRNET.NLD <NL14AB $"},  // 6 characters go, whatever they are
      {"To  : A@B@C", "SB A@MIRNET.NLD <NL14AB $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to_line);
    EXPECT_EQ(send_lines(convert(message({c.to_line}))), std::vector<std::string>{c.send_line});
  }
}

// The separators " <" and " $" do not depend on the configured values and remain when both are
// empty.
TEST(MirConverter, EmptyRouteAndCbCall) {
  const Configuration config = {"", "OUT.IMP", "", {}};
  EXPECT_EQ(send_lines(convert(message({"To  : PE1ABC@PI8ABC", "BID : 12_X"}), config)),
            std::vector<std::string>{"SB PE1ABC@ < $12_X"});
}

// A To value without "@" is cut at the place the message before left, 0 in a fresh run.
TEST(MirConverter, ToValueWithoutAt) {
  // "ALL@X" leaves position 4, so "PE1ABC" becomes "PE1A". "AB CD@X" is first cut at 6, but its
  // space then sets the position to 2, which leaves "PE". After "ALLES@X" the position is 6: "P Q
  // RSTU" becomes "P Q RS", whose space at 1 gives "P" and brings the "@" back.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> headers;
    std::vector<std::string> send_lines;
  } cases[] = {
      {"fresh run, no To line", {{}}, {"SB MIRNET.NLD <NL14AB $"}},
      {"fresh run, To without @", {{"To  : PE1ABC"}}, {"SB MIRNET.NLD <NL14AB $"}},
      {"kept place from ALL@X", {{"To  : ALL@X"}, {"To  : PE1ABC"}},
       {"SB ALL@MIRNET.NLD <NL14AB $", "SB PE1AMIRNET.NLD <NL14AB $"}},
      {"kept place from a space", {{"To  : AB CD@X"}, {"To  : PE1ABC"}},
       {"SB AB@MIRNET.NLD <NL14AB $", "SB PEMIRNET.NLD <NL14AB $"}},
      {"kept place, space in the cut value", {{"To  : ALLES@X"}, {"To  : P Q RSTU"}},
       {"SB ALLES@MIRNET.NLD <NL14AB $", "SB P@MIRNET.NLD <NL14AB $"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send_lines(convert(messages(c.headers))), c.send_lines);
  }
}

// The second message of "all three kept" has no header lines of its own. Its To value is already
// cut to "A@", and cutting that again gives the same addressee.
TEST(MirConverter, ValuesCarriedOver) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> headers;
    std::vector<std::string> send_and_title_lines;
  } cases[] = {
      {"nothing set in the first message", {{}}, {"SB MIRNET.NLD <NL14AB $", ""}},
      {"all three kept", {{"To  : A@B", "BID : 1_X", "Title: T1"}, {}},
       {"SB A@MIRNET.NLD <NL14AB $1_X", "T1", "SB A@MIRNET.NLD <NL14AB $1_X", "T1"}},
      {"each replaced by its own line",
       {{"To  : A@B", "BID : 1_X", "Title: T1"}, {"Title: T2"}, {"BID : 2_X"}, {"To  : C@D"}},
       {"SB A@MIRNET.NLD <NL14AB $1_X", "T1", "SB A@MIRNET.NLD <NL14AB $1_X", "T2",
        "SB A@MIRNET.NLD <NL14AB $2_X", "T2", "SB C@MIRNET.NLD <NL14AB $2_X", "T2"}},
      {"the later of two lines", {{"Title: T1", "BID : 1_X", "Title: T2", "BID : 2_X"}},
       {"SB MIRNET.NLD <NL14AB $2_X", "T2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    const Conversion run = convert(messages(c.headers));
    // The title is written directly after the send line, so the two are collected as a pair; the
    // bound keeps i + 1 inside the list.
    for (size_t i = 0; i + 1 < run.file.size(); ++i) {
      if (run.file[i].rfind("SB ", 0) == 0) {
        got.push_back(run.file[i]);
        got.push_back(run.file[i + 1]);
      }
    }
    EXPECT_EQ(got, c.send_and_title_lines);
  }
}

// "Title:" loses 7 characters and "BID :" 6, whatever the last of them is, so "Title:x" gives an
// empty title and a second space survives. The unproto mark counts only at the very end of the
// line: a trailing blank or "X" makes it an ordinary BID.
TEST(MirConverter, HeaderValueCuts) {
  struct Case { std::string line; std::vector<std::string> send_and_title; } cases[] = {
      {"Title: Hello", {"SB MIRNET.NLD <NL14AB $", "Hello"}},
      {"Title:x", {"SB MIRNET.NLD <NL14AB $", ""}},
      {"Title:  two", {"SB MIRNET.NLD <NL14AB $", " two"}},
      {"BID :x", {"SB MIRNET.NLD <NL14AB $", ""}},
      {"BID : 99 UNPROTO_MSG ", {"SB MIRNET.NLD <NL14AB $99 UNPROTO_MSG ", ""}},
      {"BID : UNPROTO_MSGX", {"SB MIRNET.NLD <NL14AB $UNPROTO_MSGX", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.line));
    const Conversion run = convert(message({c.line}));
    // Guards the begin() + 2 below. The input has no empty lines, so the send line and the title
    // come first.
    ASSERT_GE(run.file.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(run.file.begin(), run.file.begin() + 2), c.send_and_title);
  }
}

// The cut asks right_part for a count of -1: error 5, before anything of the head block.
TEST(MirConverter, HeaderKeyAlone) {
  const std::string keys[] = {"To  :", "BID :", "Title:"};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    // The empty line was written before the key arrived and stays in the list; "From: B" is never
    // taken.
    EXPECT_EQ(convert({"From: A", "", key, "From: B", "/EX"}).file,
              (std::vector<std::string>{"", "stop: Illegal function call"}));
  }
}

// After "BID : UNPROTO_MSG" the header goes on until a line that is neither empty nor a To, BID or
// Title line. That line opens the run and is itself examined, so a "From:" line can open and end a
// run at once. The line that ends a run is shown on row 2 but otherwise ignored, unless it is a
// "From:" line, which also writes the head block. Header lines after the run are handled normally
// again.
TEST(MirConverter, UnprotoRoutingRun) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::vector<std::string> file;
    std::vector<std::string> screen;
  } cases[] = {
      {"run ended by the From line",
       {"BID : UNPROTO_MSG", "R:261222/1014z @:PI1XYZ", "R:261222/1015z @:PI8ABC $:4711_PI8ABC"},
       {"SB MIRNET.NLD <NL14AB $4711_PI8ABC", "", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU",
        "text", "/EX"},
       {"count 0", "row 2: R:261222/1014z @:PI1XYZ", "row 2: R:261222/1015z @:PI8ABC $:4711_PI8ABC",
        "row 2: From: PE1ABC@PI8ABC.NLD.EU", "count 1"}},
      {"only the last routing line gives the BID",
       {"BID : UNPROTO_MSG", "R:a $:FIRST", "R:b $:LAST"},
       {"SB MIRNET.NLD <NL14AB $LAST", "", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU", "text",
        "/EX"},
       {"count 0", "row 2: R:a $:FIRST", "row 2: R:b $:LAST", "row 2: From: PE1ABC@PI8ABC.NLD.EU",
        "count 1"}},
      {"run ended by an empty line, which is not written",
       {"Title: T", "BID : UNPROTO_MSG", "", "R:a $:B1 x", "", "Title: U"},
       {"", "SB MIRNET.NLD <NL14AB $B1", "U", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU",
        "text", "/EX"},
       {"count 0", "row 2: R:a $:B1 x", "row 2: ", "count 1"}},
      {"run ended by a Title line, which is dropped",
       {"Title: T", "BID : UNPROTO_MSG", "R:a $:B1", "Title: U", "To  : X@Y"},
       {"SB X@MIRNET.NLD <NL14AB $B1", "T", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU", "text",
        "/EX"},
       {"count 0", "row 2: R:a $:B1", "row 2: Title: U", "count 1"}},
      {"run ended by a To or BID line, which is dropped",
       {"To  : A@B", "BID : UNPROTO_MSG", "R:a $:B1", "To  : X@Y", "BID : UNPROTO_MSG", "R:c $:B2",
        "BID : 7_Z"},
       {"SB A@MIRNET.NLD <NL14AB $B2", "", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU", "text",
        "/EX"},
       {"count 0", "row 2: R:a $:B1", "row 2: To  : X@Y", "row 2: R:c $:B2", "row 2: BID : 7_Z",
        "count 1"}},
      {"a small r ends the run",
       {"BID : UNPROTO_MSG", "R:a $:B1", "r:b $:B2"},
       {"SB MIRNET.NLD <NL14AB $B1", "", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU", "text",
        "/EX"},
       {"count 0", "row 2: R:a $:B1", "row 2: r:b $:B2", "count 1"}},
      {"a plain BID before the run is replaced, one after it stands",
       {"BID : 1_P", "BID : UNPROTO_MSG", "BID : 2_P", "R:a $:B1", "Msg: x", "BID : 3_P"},
       {"SB MIRNET.NLD <NL14AB $3_P", "", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU", "text",
        "/EX"},
       {"count 0", "row 2: R:a $:B1", "row 2: Msg: x", "count 1"}},
      {"routing lines of a message that is not unproto are dropped",
       {"BID : 5_X", "R:a $:B1"},
       {"SB MIRNET.NLD <NL14AB $5_X", "", "", kSignature, "", "From: PE1ABC@PI8ABC.NLD.EU", "text",
        "/EX"},
       {"count 0", "count 1"}},
      {"a first unproto message without a routing line",
       {"BID : UNPROTO_MSG"},
       {"stop: Illegal function call"},
       {"count 0", "row 2: From: PE1ABC@PI8ABC.NLD.EU"}},
      {"a first unproto message without a marker",
       {"BID : UNPROTO_MSG", "R:261222/1015z @:PI8ABC"},
       {"stop: Illegal function call"},
       {"count 0", "row 2: R:261222/1015z @:PI8ABC", "row 2: From: PE1ABC@PI8ABC.NLD.EU"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen tells what the file cannot: which lines were examined in a run, and that a
    // stopped message was not counted.
    const Conversion run = convert(message(c.header));
    EXPECT_EQ(run.file, c.file);
    EXPECT_EQ(run.screen, c.screen);
  }
}

// The input ends where the lines stop: whatever is in hand is not written.
TEST(MirConverter, InputEndsInsideAMessage) {
  // Only what was written on the way remains. In the last case that is the head block and "body",
  // although no "/EX" came; in the others just the empty line, since the send line waits for a
  // "From:" line.
  struct Case { std::vector<std::string> input; std::vector<std::string> file; } cases[] = {
      {{"From: A", "", "To  : A@B"}, {""}},
      {{"From: A", "BID : UNPROTO_MSG", "", "R:a $:B1", "R:b $:B2"}, {""}},
      {{"From: A", "From: B", "body", "Path: x"},
       {"SB MIRNET.NLD <NL14AB $", "", "", kSignature, "", "From: B", "body"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(joined(c.input)));
    EXPECT_EQ(convert(c.input).file, c.file);
  }
}

// Lines that look like header or routing lines are plain text in the body. The filter heeds case:
// "Path" counts at the start of a line, "End Of Message" anywhere in it.
TEST(MirConverter, BodyFilter) {
  struct Case { std::string line; std::vector<std::string> written; } cases[] = {
      {"Path: PI8ABC!PI1XYZ", {}},
      {"Path", {}},
      {"path: x", {"path: x"}},
      {"End Of Message", {}},
      {"-- End Of Message --", {}},
      {"ends with End Of Message", {}},
      {"End of message", {"End of message"}},
      {"From: B", {"From: B"}},
      {"To  : C@D", {"To  : C@D"}},
      {"BID : 9", {"BID : 9"}},
      {"R:x $:Y", {"R:x $:Y"}},
      {"/Ex", {"/Ex"}},
      {"/eX", {"/eX"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.line));
    const Conversion run = convert({"From: A", "From: B", c.line});
    // Skips the head block: send line, title, empty line, signature, empty line and "From:" line.
    // The 6 holds only while the configuration has no text header lines.
    const std::vector<std::string> body(run.file.begin() + 6, run.file.end());
    EXPECT_EQ(body, c.written);
  }
}

// The end mark is matched at the start of the line and is written itself, even when the line also
// holds "End Of Message". The line "after" must vanish, which shows that the converter is back in
// the seek phase.
TEST(MirConverter, EndLine) {
  struct Case { std::string line; } cases[] = {{"/EX"}, {"/ex"}, {"/EXIT"}, {"/EX End Of Message"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Conversion run = convert({"From: A", "From: B", c.line, "after"});
    EXPECT_EQ(std::vector<std::string>(run.file.begin() + 6, run.file.end()),
              std::vector<std::string>{c.line});
    EXPECT_EQ(run.screen, (std::vector<std::string>{"count 0", "count 1"}));
  }
}

// Three lines are the shortest complete message. The screen gets one count from start() and one
// per message, 32769 in all, so entry n is the count after n messages and the last one shows the
// step from 32767 to -32768.
TEST(MirConverter, CounterWrapsAt32767) {
  std::vector<std::string> input;
  for (int i = 0; i < 32768; ++i) input.insert(input.end(), {"From: A", "From: B", "/EX"});
  const Conversion run = convert(input);
  ASSERT_EQ(run.screen.size(), 32769u);
  EXPECT_EQ(run.screen[32767], "count 32767");
  EXPECT_EQ(run.screen[32768], "count -32768");
}
