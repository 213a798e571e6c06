// The scan of a "Message-ID:" line and the BID cut from it.
#include "message_id.h"

#include "failure.h"

namespace {

// One place further on, as a 16-bit position: the place behind the last byte of a line at the
// text limit does not exist as a position.
Int next_place(Int place) {
  if (place == kTextLimit) failure_stop(kOverflow);
  return static_cast<Int>(place + 1);
}

// The place of the last `c` in the text, or npos; found forwards, since a line seldom has
// more than one.
size_t last_of(std::string_view text, char c) {
  size_t last = std::string_view::npos;
  for (size_t at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) {
    last = at;
  }
  return last;
}

}  // namespace

void message_id_to_bid(std::string_view line, ScanPositions& scan, Text& bid_text) {
  // The scan stops at the first ">"; before it, the last "<" and the last "@" are the ones that
  // count, each found by a search instead of byte by byte. A "<" at the last place a line can
  // have is the last one there, so checking that one alone is enough for the overflow.
  const std::string_view scanned = line.substr(0, static_cast<size_t>(text_length(line)));
  const size_t close = scanned.find('>');
  const std::string_view head = scanned.substr(0, close);
  if (const size_t open = last_of(head, '<'); open != std::string_view::npos) {
    scan.local_start = next_place(static_cast<Int>(open + 1));
  }
  if (const size_t at = last_of(head, '@'); at != std::string_view::npos) {
    scan.at_position = static_cast<Int>(at + 1);
  }
  if (close != std::string_view::npos) scan.close_position = static_cast<Int>(close + 1);

  const std::string_view local_part =
      mid_view(line, scan.local_start, scan.at_position - scan.local_start);
  if (local_part == "0") return;
  const Int domain_start = next_place(scan.at_position);
  const std::string_view domain_part =
      mid_view(line, domain_start, scan.close_position - scan.at_position - 1);
  join_into(bid_text, {"$", local_part, "_", domain_part});
}
