// Lines out of a byte source read in blocks of up to 512 bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "channel_buffer.h"
#include "errors.h"
#include "text.h"

/// Where a reader's bytes come from: a file, or bytes in memory for tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Up to `capacity` bytes into `buffer`; `got` 0 at the end of the bytes.
  virtual Error fill(char* buffer, size_t capacity, size_t& got) = 0;
};

/// Reads lines: CR ends a line and one LF right after it goes with it; a lone LF is data; a CR
/// right after an LF taken into the line is data; NUL is dropped; 0x1A ends the bytes and is
/// never consumed.
class LineReader {
 public:
  /// The byte that ends the bytes, wherever it stands.
  static constexpr char kEndMark = 0x1A;

  explicit LineReader(ByteSource& source) : source_(&source) {}

  /// True when no further line can be read. Consumes nothing.
  Error at_end(bool& result) {
    if (has_byte_of_a_line()) {
      result = false;
      return kNoError;
    }
    return at_end_with_fill(result);
  }

  /// True when the buffer holds a byte that is not the end mark: a further line can be read
  /// without a fill. False says nothing. The end flag needs no look of its own: once it is
  /// set, the bytes are used up or the end mark stands at place_, where it is never consumed.
  bool has_byte_of_a_line() const {
    return place_ < filled_ && buffer_[place_] != kEndMark;
  }

  /// The next line without its line end: 62 when nothing is left, 5 beyond the text limit.
  Error next(Text& line);

  /// A line as a view, or the error that next gives: small enough to come back in registers,
  /// so that the inline step for a line that stands whole keeps nothing in memory.
  struct LineView {
    const char* data;
    std::uint32_t size;  // at most the text limit
    Error error;
    std::string_view line() const { return {data, size}; }
  };

  /// The same as a view of bytes that stand until the reader's next at_end or next.
  [[gnu::always_inline]] LineView next_line_view() {
    const char* stop = nullptr;
    if (const char* const end = whole_line_end(buffer_ + place_, stop)) {
      const std::string_view line = take_whole_line(end);
      return {line.data(), static_cast<std::uint32_t>(line.size()), kNoError};
    }
    return view_across_blocks(stop);
  }

  /// next_line_view with the error given back and the view set.
  Error next_view(std::string_view& line) {
    const LineView view = next_line_view();
    line = view.line();
    return view.error;
  }

 private:
  // Bytes that need a look of their own; every other byte is data.
  static constexpr bool is_plain(char c) { return c != '\r' && c != '\0' && c != kEndMark; }

  // The first byte from `from` on that is not plain, or `to`. Sixteen bytes (SSE2), else
  // eight, are looked at together while none of them is below 0x1B, which no byte of ordinary
  // text is; a control byte that is plain (TAB, LF) is passed one byte at a time. With SSE2,
  // sixteen bytes are read from every place before `to`, those beyond it left out of the answer.
  [[gnu::always_inline]] static const char* plain_run_end(const char* from, const char* to) {
#if defined(__SSE2__)
    // A set bit for every byte at or below the end mark (its maximum with the mark is the mark,
    // one load a look): the lowest one marks the first.
    const __m128i last_control = _mm_set1_epi8(kEndMark);
    const auto low_bytes = [last_control](const char* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control);
      return static_cast<unsigned>(_mm_movemask_epi8(low));
    };
    for (;;) {
      // Thirty-two bytes a step while there are that many, then sixteen.
      while (to - from >= 32) {
        const unsigned found = low_bytes(from) | low_bytes(from + 16) << 16;
        if (found == 0) {
          from += 32;
          continue;
        }
        from += std::countr_zero(found);
        if (!is_plain(*from)) return from;
        ++from;
      }
      while (to - from >= 16) {
        const unsigned found = low_bytes(from);
        if (found == 0) {
          from += 16;
          continue;
        }
        from += std::countr_zero(found);
        if (!is_plain(*from)) return from;
        ++from;
      }
      // Fewer than sixteen left: one more look, the bytes beyond `to` left out.
      if (from == to) return to;
      const unsigned found = low_bytes(from) & ((1u << (to - from)) - 1u);
      if (found == 0) return to;
      from += std::countr_zero(found);
      if (!is_plain(*from)) return from;
      ++from;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      constexpr std::uint64_t kHighs = 0x8080808080808080u;
      constexpr std::uint64_t kFirstOrdinary = kOnes * (kEndMark + 1);
      // A high bit for every byte below 0x1B; the lowest one marks the first such byte.
      const auto below = [](const char* bytes) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return (word - kFirstOrdinary) & ~word & kHighs;
      };
      size_t left = static_cast<size_t>(to - from);
      while (left >= 8) {
        const std::uint64_t found = below(from);
        if (found == 0) {
          from += 8;
          left -= 8;
          continue;
        }
        const size_t plain = static_cast<size_t>(std::countr_zero(found) / 8);
        from += plain;
        if (!is_plain(*from)) return from;
        ++from;
        left -= plain + 1;
      }
    }
    while (from < to && is_plain(*from)) ++from;
    return from;
#endif
  }

  // The CR of the next line when it stands whole in the buffer, CR and LF included, with
  // nothing to drop, as most lines do; null for everything else, a line that ends on a CR right
  // after an LF among them, which goes across blocks. The bytes of the line before `from` are
  // known to be plain. `stop` is where the look ended: the first byte from `from` on before the
  // last byte filled that is not plain, else that last byte; null when no byte is filled.
  [[gnu::always_inline]] const char* whole_line_end(const char* from, const char*& stop) const {
    // After the end, place_ is past the bytes or at the end mark, which no line takes.
    if (place_ >= filled_) {
      stop = nullptr;
      return nullptr;
    }
    const char* const run = buffer_ + place_;
    const char* const last = buffer_ + filled_ - 1;
    stop = plain_run_end(from, last);
    if (stop < last && *stop == '\r' && (stop == run || stop[-1] != '\n')) return stop;
    return nullptr;
  }

  [[gnu::always_inline]] std::string_view take_whole_line(const char* end) {
    const std::string_view line(buffer_ + place_, static_cast<size_t>(end - (buffer_ + place_)));
    place_ = static_cast<size_t>(end - buffer_) + (end[1] == '\n' ? 2 : 1);
    return line;
  }

  // For a line that whole_line_end does not take, `stop` its look's end: while the bytes from
  // place_ to the end of those filled are the start of a line that it may take once more bytes
  // stand behind them (none of them needs a look of its own, but for a CR as the last, which
  // needs the byte after it to see an LF) and they fit the front room, moves them to the end of
  // the front room, reads the next block right behind them and tries whole_line_end again on
  // the bytes read. `end` is its answer, null when the line goes run by run.
  Error join_blocks(const char* stop, const char*& end);

  // next for a line that whole_line_end has found, its CR at `end`: copied into the text.
  Error copy_whole_line(const char* end, Text& line);

  // next for a line that whole_line_end does not take.
  Error next_across_blocks(Text& line, const char* stop);

  // next_line_view for such a line: in the buffer when joined, else built in carried_.
  LineView view_across_blocks(const char* stop);

  // The line at place_ built run by run, with a fill between.
  Error next_run_by_run(Text& line);

  // Makes a byte available at place_, unless the end has been met.
  Error fill_if_used_up();

  // Reads the next block at the end of the front room; filled_ ends behind it, place_ is left
  // to the caller. A fill that gives no byte is remembered: the source is not asked again, as a
  // pipe or a terminal asked after its end could keep the tool waiting.
  Error fill_block();

  // at_end when the buffer is used up or the end mark is next.
  Error at_end_with_fill(bool& result);

  // Room in front of the block read for the start of a line that the block before ended in;
  // a longer start goes run by run.
  static constexpr size_t kFrontRoom = 512;

  // Room behind the block read, so that the scan may read sixteen bytes from any byte read.
  static constexpr size_t kScanSlack = 15;

  ByteSource* source_;
  // The front room, the block read (always at kFrontRoom), the scan slack.
  char buffer_[kFrontRoom + kBufferSize + kScanSlack] = {};
  size_t place_ = kFrontRoom;
  size_t filled_ = kFrontRoom;
  // No further line: the bytes are used up and the source has ended, or the end mark is next.
  bool end_ = false;
  // A fill gave no byte.
  bool source_ended_ = false;
  // The line of next_view that did not stand whole in the buffer, in the room it had.
  Text carried_;
};
