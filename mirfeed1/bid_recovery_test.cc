// The BID marker search and its carry-over from one unproto message to the next.
#include "bid_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_process.h"

using namespace std::literals;

namespace {

// Each run is the routing lines of one unproto message; gives the BID of every run, or the
// stop message when a run stops the tool.
std::vector<std::string> bids_of(const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::string> bids;
  BidRecovery recovery;
  for (const auto& run : runs) {
    std::string bid;
    const std::string stop = stop_message([&] {
      for (const auto& line : run) recovery.note_routing_line(line);
      bid = recovery.take_bid();
    });
    if (!stop.empty()) {
      bids.push_back("stop: " + stop);
      break;
    }
    bids.push_back(bid);
  }
  return bids;
}

}  // namespace

TEST(BidRecovery, RoutingLines) {
  struct Case { std::string_view line; bool routing; } cases[] = {
      {"R:260101/1200z @:PI8ABC"sv, true},
      {"R:"sv, true},
      {"r:260101/1200z"sv, false},
      {"R"sv, false},
      {""sv, false},
      {" R:x"sv, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.line));
    EXPECT_EQ(is_routing_line(c.line), c.routing);
  }
}

TEST(BidRecovery, MarkerAndBid) {
  struct Case { std::string_view line; std::string bid; } cases[] = {
      {"R:260101/1200z @:PI8ABC $:1234_PI8ABC more text"sv, "1234_PI8ABC"},
      {"R:260101/1200z @:PI8ABC $:1234_PI8ABC"sv, "1234_PI8ABC"},
      {"R:260101/1200z \xFE:77_PE1X Q"sv, "77_PE1X"},
      {"R:x $:FIRST \xFE:SECOND"sv, "FIRST"},
      {"R:x \xFE:FIRST $:SECOND"sv, "FIRST"},
      {"R:x $ :NO $:YES"sv, "YES"},       // a "$" not followed by ":" is no marker
      {"R:x \xFE :NO \xFE:YES"sv, "YES"},
      {"R:x $$:AB"sv, "AB"},
      {"R:x $:"sv, ""},                    // the marker ends the line
      {"R:x $: rest"sv, ""},               // a space right behind the marker
      {"R:$:A"sv, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.line));
    EXPECT_EQ(bids_of({{std::string(c.line)}}), std::vector<std::string>{c.bid});
  }
}

TEST(BidRecovery, LastRoutingLineOfTheRunCounts) {
  EXPECT_EQ(bids_of({{"R:a $:FIRST", "R:b $:SECOND", "R:c $:THIRD x"}}),
            std::vector<std::string>{"THIRD"});
  // Only the last line is searched: a marker in an earlier line of the run is not found.
  EXPECT_EQ(bids_of({{"R:a $:FIRST", "R:no marker here"}}),
            std::vector<std::string>{"stop: Illegal function call"});
}

// What a run without a routing line, or whose last routing line holds no marker, gives: the
// last routing line and the place behind the marker are those an earlier run left.
TEST(BidRecovery, CarriedOverBetweenRuns) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> bids;
  } cases[] = {
      {"first run without a routing line", {{}}, {"stop: Illegal function call"}},
      {"first run without a marker", {{"R:260101 @:PI8ABC"}}, {"stop: Illegal function call"}},
      {"no routing line: the earlier line again", {{"R:x $:AB12 y"}, {}}, {"AB12", "AB12"}},
      {"no marker: the earlier place", {{"R:x $:AB12 y"}, {"R:0123456789 z"}}, {"AB12", "456789"}},
      {"kept place one behind the end", {{"R:x $:AB12"}, {"R:0123"}}, {"AB12", ""}},
      {"kept place two behind the end", {{"R:x $:AB12"}, {"R:012"}},
       {"AB12", "stop: Illegal function call"}},
      {"a new marker moves the place", {{"R:x $:AB12"}, {"R:$:CD"}, {}}, {"AB12", "CD", "CD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bids_of(c.runs), c.bids);
  }
}
