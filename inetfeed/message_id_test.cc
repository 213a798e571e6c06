// The BID made from "Message-ID:" lines, one line or several in a row.
#include "message_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_process.h"

namespace {

struct Outcome {
  Text bid;
  std::string stop;
};

// Feeds the lines in order from fresh scan positions, as one run of the tool does.
Outcome run_lines(const std::vector<std::string>& lines, const Text& bid_before) {
  Outcome run{bid_before, {}};
  ScanPositions scan;
  run.stop = stop_message([&] {
    for (const std::string& line : lines) message_id_to_bid(line, scan, run.bid);
  });
  return run;
}

std::string trace_of(const std::vector<std::string>& lines) {
  std::string shown;
  for (const std::string& line : lines) shown += printable(line.substr(0, 80)) + " | ";
  return shown;
}

struct Case {
  std::vector<std::string> lines;
  Text bid_before;
  Text want_bid;
  std::string want_stop;
};

void check(const Case& c) {
  SCOPED_TRACE(trace_of(c.lines) + "before " + printable(c.bid_before));
  const Outcome run = run_lines(c.lines, c.bid_before);
  EXPECT_EQ(run.stop, c.want_stop);
  EXPECT_EQ(run.bid, c.want_bid);
}

const std::string kIllegal = "Illegal function call";

}  // namespace

TEST(MessageIdToBid, Identifiers) {
  const std::string long_local(2000, 'k');
  const Case cases[] = {
      {{"Message-ID: <abc.def@host.example.org>"}, "", "$abc.def_host.example.org", ""},
      {{"Message-ID: <0@host.example.org>"}, "$earlier_bid", "$earlier_bid", ""},
      {{"Message-ID: <0@host.example.org>"}, "", "", ""},
      {{"Message-ID: <0123@host>"}, "", "$0123_host", ""},
      {{"Message-ID: <00@host>"}, "", "$00_host", ""},
      {{"Message-ID: <a@b@host>"}, "", "$a@b_host", ""},           // the last "@" splits
      {{"Message-ID: <x<abc@host>"}, "", "$abc_host", ""},         // the last "<" counts
      {{"Message-ID: <@host>"}, "", "$_host", ""},
      {{"Message-ID: <abc@>"}, "", "$abc_", ""},
      {{"Message-ID: <@>"}, "", "$_", ""},
      {{"Message-ID: <a@b> <c@d>"}, "", "$a_b", ""},               // the first ">" ends the scan
      {{"Message-ID: <a@b> x<y@"}, "", "$a_b", ""},                // marks behind it are not seen
      {{"Message-ID:<a@b>"}, "", "$a_b", ""},
      {{"Message-ID: <" + long_local + "@h>"}, "", "$" + long_local + "_h", ""},
      {{"Message-ID: <J\xC3\xBCrgen.\xE9@h\xF6st>"}, "", "$J\xC3\xBCrgen.\xE9_h\xF6st", ""},
      {{"Message-ID: <a b\t@c d>"}, "", "$a b\t_c d", ""},
  };
  for (const Case& c : cases) check(c);
}

TEST(MessageIdToBid, LocalPartZeroLeavesTheBid) {
  const Case cases[] = {
      {{"Message-ID: <0@host"}, "$kept_bid", "$kept_bid", ""},   // no ">" needed for "0"
      {{"Message-ID: <0@host"}, "", "", ""},
      {{"Message-ID: <a@b>", "Message-ID: <0@d>"}, "", "$a_b", ""},
      {{"Message-ID: <a@b>", "Message-ID: <c@d>"}, "", "$c_d", ""},
  };
  for (const Case& c : cases) check(c);
}

TEST(MessageIdToBid, LessThanBehindTheAtIsIllegal) {
  const Case cases[] = {
      {{"Message-ID: <a@b<c>"}, "$old", "$old", kIllegal},
      {{"Message-ID: <x<a@b<c>"}, "$old", "$old", kIllegal},
      {{"Message-ID: <a@b>", "Message-ID: <<<<<<<<<<<<<"}, "", "$a_b", kIllegal},
  };
  for (const Case& c : cases) check(c);
}

// A line outside the form "<", "@", ">" is cut at the places an earlier line left; with no
// earlier place to use the cut is illegal.
TEST(MessageIdToBid, MissingMarks) {
  const Case cases[] = {
      {{"Message-ID: abc@host>"}, "", "", kIllegal},
      {{"Message-ID: <abchost>"}, "", "", kIllegal},
      {{"Message-ID: <abc@host"}, "", "", kIllegal},
      {{"Message-ID: none"}, "", "", kIllegal},
      {{"Message-ID:"}, "$old", "$old", kIllegal},
      {{"Message-ID: <abc@host>", "Message-ID: <xyz.host>"}, "", "$xyz_host", ""},
      {{"Message-ID: <abc@host>", "Message-ID: <pqr@longerhostname"}, "", "$pqr_long", ""},
      {{"Message-ID: <abc@host>", "Message-ID: abc@host.example>"}, "", "$bc_host.example", ""},
      {{"Message-ID: <abc@host>", "Message-ID: none"}, "", "$one_", ""},
  };
  for (const Case& c : cases) check(c);
}

// Places are 16-bit: the place behind the last byte of a line at the text limit is none.
TEST(MessageIdToBid, PositionsAtTheTextLimit) {
  const std::string key = "Message-ID: ";
  auto filled = [](std::string head, std::string tail) {
    head.append(static_cast<size_t>(kTextLimit) - head.size() - tail.size(), 'x');
    return head + tail;
  };
  const std::string whole = filled(key + "<", "@h>");
  const Case cases[] = {
      {{filled(key, "<")}, "", "", "Overflow"},
      {{filled(key + "<", "@")}, "", "", "Overflow"},
      {{filled(key + "<0@", "")}, "$kept", "$kept", ""},
      {{whole}, "", "$" + whole.substr(13, whole.size() - 16) + "_h", ""},
  };
  for (const Case& c : cases) check(c);
}
