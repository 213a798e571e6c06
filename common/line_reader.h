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
#include "failure.h"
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
  /// without a fill. False says nothing.
  bool has_byte_of_a_line() const {
    return !end_ && place_ < filled_ && buffer_[place_] != kEndMark;
  }

  /// The next line without its line end: 62 when nothing is left, 5 beyond the text limit.
  Error next(Text& line);

  /// The same as a view of bytes that stand until the reader's next at_end or next.
  Error next_view(std::string_view& line) {
    if (const char* const end = whole_line_end()) {
      line = take_whole_line(end);
      return kNoError;
    }
    return view_across_blocks(line);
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
    // A set bit for every byte at or below the end mark: the lowest one marks the first.
    const __m128i last_control = _mm_set1_epi8(kEndMark);
    const auto low_bytes = [last_control](const char* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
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
  // after an LF among them, which goes across blocks.
  [[gnu::always_inline]] const char* whole_line_end() const {
    if (end_ || place_ >= filled_) return nullptr;
    const char* const run = buffer_ + place_;
    const char* const last = buffer_ + filled_ - 1;
    const char* const stop = plain_run_end(run, last);
    if (stop < last && *stop == '\r' && (stop == run || stop[-1] != '\n')) return stop;
    return nullptr;
  }

  [[gnu::always_inline]] std::string_view take_whole_line(const char* end) {
    const std::string_view line(buffer_ + place_, static_cast<size_t>(end - (buffer_ + place_)));
    place_ = static_cast<size_t>(end - buffer_) + (end[1] == '\n' ? 2 : 1);
    return line;
  }

  // next for a line that whole_line_end does not take.
  Error next_across_blocks(Text& line);

  // next_view for such a line: built in carried_.
  Error view_across_blocks(std::string_view& line);

  // Makes a byte available at place_, unless the end has been met.
  Error fill_if_used_up();

  // at_end when the buffer is used up or the end mark is next.
  Error at_end_with_fill(bool& result);

  // Room behind the block read, so that the scan may read sixteen bytes from any byte read.
  static constexpr size_t kScanSlack = 15;

  ByteSource* source_;
  char buffer_[kBufferSize + kScanSlack] = {};
  size_t place_ = 0;
  size_t filled_ = 0;
  bool end_ = false;
  // The line of next_view that did not stand whole in the buffer, in the room it had.
  Text carried_;
};
