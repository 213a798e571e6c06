// The settings file's form, on lines in memory.
#include "configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace {

struct Outcome {
  std::string state;  // "accepted", "syntax", "too many", or "read past the end"
  std::string cb_call, output_path, route;
  std::vector<std::string> text_header_lines;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.state << " cb=" << printable(o.cb_call) << " output=" << printable(o.output_path)
      << " route=" << printable(o.route) << " headers=";
  for (const auto& line : o.text_header_lines) *os << "[" << printable(line) << "]";
}

// Feeds the lines as the tool reads the file: the end is asked for before every line but a
// value line, and a value line asked for behind the last line is a read past the end.
Outcome read_lines(const std::vector<std::string>& lines) {
  ConfigurationReader reader;
  ConfigurationState state = ConfigurationState::reading;
  size_t next = 0;
  while (state == ConfigurationState::reading) {
    if (reader.value_line_next() || next < lines.size()) {
      if (next == lines.size()) return {"read past the end", {}, {}, {}, {}};
      state = reader.take(lines[next++]);
    } else {
      state = reader.end_of_file();
    }
  }
  const Configuration& v = reader.values();
  const char* name = state == ConfigurationState::accepted          ? "accepted"
                     : state == ConfigurationState::syntax_rejected ? "syntax"
                                                                    : "too many";
  if (state != ConfigurationState::accepted) return {name, {}, {}, {}, {}};
  return {name, v.cb_call, v.output_path, v.route, v.text_header_lines};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\r\n";
  return all;
}

}  // namespace

TEST(Configuration, Entries) {
  struct Case { std::vector<std::string> lines; Outcome outcome; } cases[] = {
      {{"#CB-CALL", "ZK8WUT", "#OUTPUT", "OUT.IMP", "#ROUTE", "PI8ABC.NLD.EU", "#TEXTHEADER"},
       {"accepted", "ZK8WUT", "OUT.IMP", "PI8ABC.NLD.EU", {}}},
      {{"#ROUTE", "R", "#OUTPUT", "O", "#CB-CALL", "C", "#TEXTHEADER"},
       {"accepted", "C", "O", "R", {}}},
      {{"#TEXTHEADER"}, {"accepted", "", "", "", {}}},
      // The rest of a keyword line is ignored.
      {{"#OUTPUTFILE", "O", "#CB-CALL sign", "C", "#ROUTE:", "R", "#TEXTHEADERS follow"},
       {"accepted", "C", "O", "R", {}}},
      // The next line is the value, whatever it holds.
      {{"#ROUTE", "#OUTPUT", "#TEXTHEADER"}, {"accepted", "", "", "#OUTPUT", {}}},
      {{"#ROUTE", "", "#TEXTHEADER"}, {"accepted", "", "", "", {}}},
      {{"#CB-CALL", "#TEXTHEADER", "#TEXTHEADER"}, {"accepted", "#TEXTHEADER", "", "", {}}},
      {{"#OUTPUT", "  spaced name  ", "#TEXTHEADER"}, {"accepted", "", "  spaced name  ", "", {}}},
      // The last of two entries stands.
      {{"#ROUTE", "FIRST", "#ROUTE", "SECOND", "#TEXTHEADER"}, {"accepted", "", "", "SECOND", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(joined(c.lines)));
    EXPECT_EQ(read_lines(c.lines), c.outcome);
  }
}

TEST(Configuration, SyntaxRejected) {
  const std::vector<std::string> files[] = {
      {},
      {"#CB-CALL", "ZK8WUT", "#OUTPUT", "OUT.IMP"},  // no text header section
      {""},
      {"; settings"},
      {"#route", "R", "#TEXTHEADER"},
      {"#textheader"},
      {" #TEXTHEADER"},
      {"#CB-CAL", "C", "#TEXTHEADER"},
      {"#ROUTE", "R", "", "#TEXTHEADER"},
      {"#ROUTE", "#OUTPUT", "O", "#TEXTHEADER"},  // "O" stands where a keyword line belongs
  };
  for (const auto& lines : files) {
    SCOPED_TRACE(printable(joined(lines)));
    EXPECT_EQ(read_lines(lines).state, "syntax");
  }
}

TEST(Configuration, KeywordAsLastLineReadsPastTheEnd) {
  const std::vector<std::string> files[] = {
      {"#CB-CALL"},
      {"#ROUTE", "R", "#OUTPUT"},
      {"#ROUTE", "#ROUTE", "#OUTPUT"},  // the second "#ROUTE" is a value
  };
  for (const auto& lines : files) {
    SCOPED_TRACE(printable(joined(lines)));
    EXPECT_EQ(read_lines(lines).state, "read past the end");
  }
}

TEST(Configuration, TextHeaderSection) {
  struct Case { std::vector<std::string> lines; Outcome outcome; } cases[] = {
      {{"#TEXTHEADER", "one"}, {"accepted", "", "", "", {"one"}}},
      {{"#TEXTHEADER", "1", "", "3", "4", "5"}, {"accepted", "", "", "", {"1", "", "3", "4", "5"}}},
      {{"#TEXTHEADER", "1", "2", "3", "4", "5", "6"}, {"too many", "", "", "", {}}},
      {{"#TEXTHEADER", "1", "2", "3", "4", "5", "6", "7"}, {"too many", "", "", "", {}}},
      {{"#TEXTHEADER", "", "", "", "", "", ""}, {"too many", "", "", "", {}}},
      // Keyword lines in the section are text header lines and set nothing.
      {{"#ROUTE", "R", "#TEXTHEADER", "#ROUTE", "X", "#TEXTHEADER"},
       {"accepted", "", "", "R", {"#ROUTE", "X", "#TEXTHEADER"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(joined(c.lines)));
    EXPECT_EQ(read_lines(c.lines), c.outcome);
  }
}
