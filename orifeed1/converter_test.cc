// ORIFEED1's line handling on lines in memory.
#include "converter.h"

#include <gtest/gtest.h>

#include <vector>

#include "in_process.h"

namespace {

// Runs an OriConverter on lines in memory and checks the lines it writes and the counts it shows.
// The recorder keeps both in plain lists; small helpers run a whole input and build the expected
// head block, which the tests join with the lines around it. Tests that need the counts or several
// steps drive the converter themselves. A failure stop is tested apart, inside an InProcess run
// that yields the exit status and the screen.
struct Recorder : ConversionOutput {
  std::vector<std::string> lines;
  std::vector<int> counts;
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  void show_count(Int count) override { counts.push_back(count); }
};

// Returns the written lines only; the counts are lost with the recorder.
std::vector<std::string> convert(const std::vector<std::string>& input) {
  Recorder out;
  OriConverter converter(out);
  converter.start();
  for (const std::string& line : input) converter.take(line);
  return out.lines;
}

// The converter's constant is local to its own source file, so this copy has to be changed along
// with it.
const std::string kSignature = "* Scavelle - XQ4ZRV & QD7NOY - QUORMAX v1.40 *";

// The head block as written for a send line and title.
std::vector<std::string> head(const std::string& send, const std::string& title,
                              const std::string& from_line) {
  // Always seven lines, with two empty ones between the signature and the "From:" line.
  return {send, title, "", kSignature, "", "", from_line};
}

// Takes the left list by value, so the operands stay unchanged. A bare brace list cannot be an
// operand of +, which is why the tests spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The key and one more character go first, then every space: "PE1ABC @ NLD" is joined from
// "PE1ABC", "@" and "NLD". Unlike the sender, the addressee keeps its "@" and what follows. An
// empty addressee leaves two spaces after "SB".
TEST(OriConverter, SendLine) {
  struct Case {
    std::string what;
    std::vector<std::string> header;
    std::string send;
  } cases[] = {
      {"plain", {"To  : PE1ABC @ NLD", "BID : 12_X"}, "SB PE1ABC@NLD <SNDR $12_X"},
      {"every space of the To value goes", {"To  :  A B @ C "}, "SB AB@C <SNDR $"},
      {"To of spaces only", {"To  :    "}, "SB  <SNDR $"},
      {"no To line", {"BID : 1"}, "SB  <SNDR $1"},
      {"key and one character give empty values", {"To  : ", "BID :x"}, "SB  <SNDR $"},
      {"the later line wins", {"BID : 1", "BID : 2"}, "SB  <SNDR $2"},
      {"six characters go whatever they are", {"To  :XYZ"}, "SB YZ <SNDR $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert(std::vector<std::string>{"From: SNDR"} + c.header + std::vector<std::string>{"From: SNDR@HOST"}),
              head(c.send, "", "From: SNDR@HOST"));
  }
}

// Only the second "From:" line counts; the "x" of the first never appears. The sender is cut from
// the value, while the line itself is written whole.
TEST(OriConverter, SenderPart) {
  struct Case { std::string from_line; std::string send; } cases[] = {
      {"From: PA3QRS@PI8HGL", "SB  <PA3QRS $"},
      {"From: PA3QRS", "SB  <PA3QRS $"},          // without "@": all of it
      {"From: @PI8HGL", "SB  < $"},               // begins with "@": empty
      {"From: ", "SB  < $"},
      {"From:A@B@C", "SB  < $"},                  // the space place held "A"
      {"From: A@B@C", "SB  <A $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from_line);
    EXPECT_EQ(convert({"From: x", c.from_line}), head(c.send, "", c.from_line));
  }
}

TEST(OriConverter, Titles) {
  struct Case { std::string line; std::string title; } cases[] = {
      {"Title: Hello", "Hello"}, {"Title:x", ""}, {"Title:  two", " two"}, {"Title: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(convert({"From: x", c.line, "From: y"}), head("SB  <y $", c.title, "From: y"));
  }
}

// Three empty lines precede the head block, one from the seek phase and two from the header.
// "Pathology" is dropped because only the first four letters are compared. After the "/EX" line
// the seek phase copies empty lines and drops "trailing junk".
TEST(OriConverter, PhasesAndBodyFilter) {
  const std::vector<std::string> input = {
      "Msg: 1", "", "Date: x", "junk", "From: A",         // seek: empties copied, rest dropped
      "", "R:123 $:X", "To  : B@C", "", "Title: T", "From: A@H",
      "text", "Path: !x!", "Pathology", "path kept", "ends End Of Message", "End Of Messag",
      "end of message", "From: body line", "To  : body", "R: body", "/Ex not an end",
      "/EX End Of Message", "", "trailing junk", "",
  };
  const std::vector<std::string> want =
      std::vector<std::string>{"", "", ""} + head("SB B@C <A $", "T", "From: A@H") +
      std::vector<std::string>{"text", "path kept", "End Of Messag", "end of message",
                               "From: body line", "To  : body", "R: body", "/Ex not an end",
                               "/EX End Of Message", "", ""};
  EXPECT_EQ(convert(input), want);
}

// The second message sets nothing and is sent with the To, BID and title of the first, but with
// its own sender. The third replaces only the To value. It has no end line, so its text is written
// but not counted.
TEST(OriConverter, CarriedOverValuesAndCounter) {
  Recorder out;
  OriConverter converter(out);
  converter.start();
  for (const char* line : {"From: A", "To  : X@Y", "BID : 7", "Title: First", "From: A@H", "/ex",
                           "From: B", "From: B@H", "body", "/EX", "From: C", "To  : Z@Q",
                           "From: C", "cut off"}) {
    converter.take(line);
  }
  using Lines = std::vector<std::string>;
  const Lines want = head("SB X@Y <A $7", "First", "From: A@H") + Lines{"/ex"} +
                     head("SB X@Y <B $7", "First", "From: B@H") + Lines{"body", "/EX"} +
                     head("SB Z@Q <C $7", "First", "From: C") + Lines{"cut off"};
  EXPECT_EQ(out.lines, want);
  const std::vector<int> counts = {0, 1, 2};
  EXPECT_EQ(out.counts, counts);
}

// start() is not called, so the list holds one count per message and its last entry follows
// message 32768.
TEST(OriConverter, CounterWraps) {
  Recorder out;
  OriConverter converter(out);
  for (int i = 0; i < 32768; ++i) {
    for (const char* line : {"From: A", "From: A", "/EX"}) converter.take(line);
  }
  EXPECT_EQ(converter.record_counter(), -32768);
  EXPECT_EQ(out.counts.back(), -32768);
}

TEST(OriConverter, KeyAloneIsIllegalFunctionCall) {
  // "From:" is among the keys because its value is cut here too: 5 characters less 6 gives a count
  // of -1.
  for (const char* key : {"To  :", "BID :", "Title:", "From:"}) {
    SCOPED_TRACE(key);
    InProcess tool;
    Recorder out;
    OriConverter converter(out);
    // The recorder stands outside the run, so its lines can still be examined after the stop.
    EXPECT_EQ(tool.run([&] {
      converter.take("From: x");
      converter.take("");
      converter.take(key);
    }), 255);
    EXPECT_EQ(out.lines, std::vector<std::string>{""});  // nothing of the head block
    EXPECT_NE(tool.screen().find("Illegal function call"), std::string::npos);
  }
  // The seek phase only looks at how the line begins and cuts no value from it.
  EXPECT_EQ(convert({"From:", "From: x"}), head("SB  <x $", "", "From: x"));  // harmless in seek
}
