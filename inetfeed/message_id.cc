// The scan of a "Message-ID:" line and the BID cut from it.
#include "message_id.h"

#include "failure.h"

namespace {

constexpr Error kOverflow = 6;

// One place further on, as a 16-bit position: the place behind the last byte of a line at the
// text limit does not exist as a position.
Int next_place(Int place) {
  if (place == kTextLimit) failure_stop(kOverflow);
  return static_cast<Int>(place + 1);
}

}  // namespace

void message_id_to_bid(std::string_view line, ScanPositions& scan, Text& bid_text) {
  const Int n = text_length(line);
  for (int j = 1; j <= n; ++j) {
    const char c = line[static_cast<size_t>(j - 1)];
    const Int place = static_cast<Int>(j);
    if (c == '<') {
      scan.local_start = next_place(place);
    } else if (c == '@') {
      scan.at_position = place;
    } else if (c == '>') {
      scan.close_position = place;
      break;
    }
  }

  const Text local_part =
      mid_part(line, scan.local_start, scan.at_position - scan.local_start);
  if (local_part == "0") return;
  const Int domain_start = next_place(scan.at_position);
  const Text domain_part =
      mid_part(line, domain_start, scan.close_position - scan.at_position - 1);
  bid_text = join({"$", local_part, "_", domain_part});
}
