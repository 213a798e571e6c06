// The BID of an unproto message, taken from the last of its "R:" routing lines.
#pragma once

#include <string_view>

#include "text.h"

/// A routing line begins "R:", exactly; a small "r" does not count.
inline bool is_routing_line(std::string_view line) { return starts_with(line, "R:"); }

/// The last routing line and the place behind its BID marker. Both outlive a message: a run
/// without a routing line searches the last routing line of an earlier run again, and a
/// routing line without a marker is cut at the place found in an earlier line.
class BidRecovery {
 public:
  /// A routing line of the run in hand; the last one of the run gives the BID.
  void note_routing_line(std::string_view line) { last_routing_line_ = line; }

  /// The run has ended: the text behind the first marker ("$:" or the byte 0xFE and ":") of
  /// the last routing line, up to the first space behind it or the end of the line. While no
  /// marker has ever been found the place is 0, which is error 5; so is a kept place more than
  /// one beyond the end of the line.
  Text take_bid(Site site = Site::current());

 private:
  Text last_routing_line_;
  int bid_start_ = 0;  // 1-based place of the BID's first character
};
