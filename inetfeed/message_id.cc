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

// What mid_part gives, as a view into the line: a start below 1 or a negative count fails
// in mid_part with error 5.
std::string_view mid_view(std::string_view line, int start, int count,
                          Site site = Site::current()) {
  if (start < 1 || count < 0) mid_part(line, start, count, site);
  if (static_cast<size_t>(start) > line.size()) return {};
  return line.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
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

  const std::string_view local_part =
      mid_view(line, scan.local_start, scan.at_position - scan.local_start);
  if (local_part == "0") return;
  const Int domain_start = next_place(scan.at_position);
  const std::string_view domain_part =
      mid_view(line, domain_start, scan.close_position - scan.at_position - 1);
  const std::string_view pieces[] = {"$", local_part, "_", domain_part};
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  if (total > static_cast<size_t>(kTextLimit)) {
    join({"$", local_part, "_", domain_part});  // longer than a text can be: error 5
  }
  // In the room the BID text had, so that a "Message-ID:" line costs no heap block.
  bid_text.clear();
  for (std::string_view piece : pieces) bid_text.append(piece);
}
