// Finding the BID marker in a routing line and cutting the BID out behind it.
#include "bid_recovery.h"

namespace {

// A BID marker is "$:" or the byte 0xFE followed by ":".
bool marker_at(std::string_view line, size_t i) {
  return i + 1 < line.size() && (line[i] == '$' || line[i] == '\xFE') && line[i + 1] == ':';
}

}  // namespace

Text BidRecovery::take_bid(Site site) {
  const std::string_view line = last_routing_line_;
  for (size_t i = 0; i < line.size(); ++i) {
    if (marker_at(line, i)) {
      bid_start_ = static_cast<int>(i) + 3;  // 1-based, behind the two marker bytes
      break;
    }
  }
  // The search for the space goes through mid_part, so that a place of 0 (no marker found in
  // this run or any before it) stops the tool with error 5 instead of giving a made-up BID.
  const int length = static_cast<int>(line.size());
  int end = length + 1;
  for (int place = bid_start_; place <= length; ++place) {
    if (mid_part(line, place, 1, site) == " ") {
      end = place;
      break;
    }
  }
  return mid_part(line, bid_start_, end - bid_start_, site);
}
