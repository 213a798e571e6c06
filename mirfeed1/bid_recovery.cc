// Finding the BID marker in a routing line and cutting the BID out behind it.
#include "bid_recovery.h"

Text BidRecovery::take_bid(Site site) {
  const std::string_view line = last_routing_line_;
  // The first marker is the first ":" behind a "$" or the byte 0xFE; the colons are found by
  // memchr rather than every byte looked at.
  for (size_t colon = line.find(':', 1); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    if (line[colon - 1] == '$' || line[colon - 1] == '\xFE') {
      bid_start_ = static_cast<int>(colon) + 2;  // 1-based, behind the two marker bytes
      break;
    }
  }
  // The BID ends at the first space behind its start. A place of 0 (no marker found in this
  // run or any before it) is error 5 from mid_part, instead of a made-up BID.
  const int length = static_cast<int>(line.size());
  int end = length + 1;
  if (bid_start_ >= 1 && bid_start_ <= length) {
    const size_t space = line.find(' ', static_cast<size_t>(bid_start_ - 1));
    if (space != std::string_view::npos) end = static_cast<int>(space) + 1;
  }
  return mid_part(line, bid_start_, end - bid_start_, site);
}
