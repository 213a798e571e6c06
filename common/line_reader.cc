// The line reader: line ends, dropped NULs and the end-of-file mark.
#include "line_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kEndMark = LineReader::kEndMark;
constexpr Error kIllegalFunctionCall = 5;
constexpr Error kOutOfStringSpace = 14;
constexpr Error kInputPastEnd = 62;

// Bytes that need a look of their own; every other byte is data.
constexpr bool is_plain(char c) { return c != '\r' && c != '\0' && c != kEndMark; }

// The first byte from `from` on that is not plain, or `to`. Sixteen bytes (SSE2), else eight,
// are looked at together while none of them is below 0x1B, which no byte of ordinary text is; a
// control byte that is plain (TAB, LF) is passed one byte at a time. With SSE2, sixteen bytes
// are read from every place before `to`, the last ones beyond it left out of the answer.
[[gnu::always_inline]] inline const char* plain_run_end(const char* from, const char* to) {
#if defined(__SSE2__)
  // A set bit for every byte at or below the end mark: the lowest one marks the first.
  const __m128i last_control = _mm_set1_epi8(kEndMark);
  const auto low_bytes = [last_control](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(low));
  };
  for (;;) {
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

}  // namespace

Error LineReader::fill_if_used_up() {
  if (end_ || place_ < filled_) return kNoError;
  size_t got = 0;
  if (Error e = source_->fill(buffer_, kBufferSize, got)) return e;
  place_ = 0;
  filled_ = got;
  if (got == 0) end_ = true;
  return kNoError;
}

Error LineReader::at_end_with_fill(bool& result) {
  if (Error e = fill_if_used_up()) return e;
  if (!end_ && buffer_[place_] == kEndMark) end_ = true;
  result = end_;
  return kNoError;
}

// Most lines stand whole in the buffer, CR and LF included, with nothing to drop: taken at once.
// Everything else, a line that ends on a CR right after an LF among them, goes across blocks.
[[gnu::always_inline]] inline const char* LineReader::whole_line_end() const {
  if (end_ || place_ >= filled_) return nullptr;
  const char* const run = buffer_ + place_;
  const char* const last = buffer_ + filled_ - 1;
  const char* const stop = plain_run_end(run, last);
  if (stop < last && *stop == '\r' && (stop == run || stop[-1] != '\n')) return stop;
  return nullptr;
}

[[gnu::always_inline]] inline std::string_view LineReader::take_whole_line(const char* end) {
  const std::string_view line(buffer_ + place_, static_cast<size_t>(end - (buffer_ + place_)));
  place_ = static_cast<size_t>(end - buffer_) + (end[1] == '\n' ? 2 : 1);
  return line;
}

Error LineReader::next(Text& line) {
  if (const char* const end = whole_line_end()) {
    try {
      line.assign(buffer_ + place_, static_cast<size_t>(end - (buffer_ + place_)));
    } catch (const std::bad_alloc&) {
      return kOutOfStringSpace;
    }
    take_whole_line(end);
    return kNoError;
  }
  return next_across_blocks(line);
}

Error LineReader::next_view(std::string_view& line) {
  if (const char* const end = whole_line_end()) {
    line = take_whole_line(end);
    return kNoError;
  }
  const Error e = next_across_blocks(carried_);
  line = carried_;
  return e;
}

Error LineReader::next_across_blocks(Text& line) {
  bool nothing_left = true;
  if (Error e = at_end(nothing_left)) return e;
  if (nothing_left) return kInputPastEnd;
  line.clear();
  try {
    for (;;) {
      if (Error e = fill_if_used_up()) return e;
      if (end_) return kNoError;
      const char* run = buffer_ + place_;
      const char* const filled = buffer_ + filled_;
      const char* const stop = plain_run_end(run, filled);
      const size_t run_length = static_cast<size_t>(stop - run);
      if (line.size() + run_length > static_cast<size_t>(kTextLimit)) return kIllegalFunctionCall;
      line.append(run, run_length);
      place_ += run_length;
      if (stop == filled) continue;
      const char c = *stop;
      if (c == kEndMark) {
        end_ = true;  // left in place: nothing behind it is ever read
        return kNoError;
      }
      ++place_;
      if (c == '\0') continue;
      // A CR right after an LF taken into the line is data, not a line end.
      if (!line.empty() && line.back() == '\n') {
        if (line.size() + 1 > static_cast<size_t>(kTextLimit)) return kIllegalFunctionCall;
        line.push_back('\r');
        continue;
      }
      if (Error e = fill_if_used_up()) return e;
      if (!end_ && buffer_[place_] == '\n') ++place_;
      return kNoError;
    }
  } catch (const std::bad_alloc&) {
    return kOutOfStringSpace;
  }
}
