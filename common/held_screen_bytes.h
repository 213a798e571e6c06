// The screen bytes that a display for a stream holds before it sends them, and the one step
// that puts a plain text into them: the counter line of every record comes that way, inline in
// the tool's loop.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "byte_scan.h"

struct HeldScreenBytes {
  /// Bytes held at most; they are sent when that many are held.
  static constexpr std::size_t kMax = std::size_t{1} << 16;
  /// Room behind kMax, so that a short text may be copied sixteen bytes at a time.
  static constexpr std::size_t kSlack = 16;

  char* bytes = nullptr;  // kMax + kSlack bytes
  std::size_t count = 0;
  /// The column of the next byte, counted from the bytes since the last line end.
  long column = 1;
  /// Ticks since the clock was last read for the held bytes.
  int ticks_since_clock = 0;

  /// The ticks that come with every block read or written: true at every 16th while bytes are
  /// held, when the clock is to be read; a few microseconds of converting lie between two.
  bool tick_reads_clock() {
    if (count == 0 || ++ticks_since_clock < 16) return false;
    ticks_since_clock = 0;
    return true;
  }

  /// The fit rule: a text longer than the columns left, with the cursor past column 1.
  bool breaks_first(std::string_view text, bool fit) const {
    return fit && !text.empty() && column != 1 && static_cast<long>(text.size()) > 81L - column;
  }

  /// True when the text and its line end go in whole at once: bytes are held already (the
  /// first of them starts the send clock), there is room to spare, the fit rule writes no line
  /// end first, and no byte moves the column its own way (CR, LF and TAB are below 0x0E, and
  /// no byte of ordinary text is).
  bool takes_whole(std::string_view text, bool fit) const {
    return count != 0 && text.size() + 2 < kMax - count && !breaks_first(text, fit) &&
           !has_byte_below_0e(text);
  }

  /// Puts a text that takes_whole allows, and its line end when asked. The line end first, so
  /// that the copy is the last step.
  void append_whole(std::string_view text, bool line_end) {
    char* const place = bytes + count;
    count += text.size();
    column += static_cast<long>(text.size());
    if (line_end) {
      place[text.size()] = '\r';
      place[text.size() + 1] = '\n';
      count += 2;
      column = 1;
    }
    std::memcpy(place, text.data(), text.size());
  }

  /// The same for a text of at most sixteen bytes that stands in a block of sixteen: the whole
  /// block is copied, the slack taking what lies beyond the text.
  void append_short(const char (&block)[16], std::size_t size,
                                           bool line_end) {
    char* const place = bytes + count;
    std::memcpy(place, block, 16);
    count += size;
    column += static_cast<long>(size);
    if (line_end) {
      place[size] = '\r';
      place[size + 1] = '\n';
      count += 2;
      column = 1;
    }
  }

  /// True when a byte of the text is below 0x0E.
  static bool has_byte_below_0e(std::string_view text) {
    const char* const end = text.data() + text.size();
    return first_below(text.data(), end, 0x0E) != end;
  }
};
