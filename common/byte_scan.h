// The one byte scan: where in a run of bytes the first byte below a bound stands. The line
// reader looks for line ends, the stream display for the bytes that move its column, the screen
// model for its control bytes; each of them stops at bytes below a bound, which ordinary text
// has none of.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace byte_scan_detail {

// Sixteen bytes as one value: g++ and clang compare them together, with SSE2 on x86-64 and
// NEON on arm64, and byte by byte where the processor has no such instructions.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The place of the first marked byte in eight marks of 0x00 or 0xFF, one per byte.
inline int first_marked(std::uint64_t marks) {
  return (std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                     : std::countl_zero(marks)) / 8;
}

// The place of the first byte below the bound in sixteen, or 16 when none is.
inline int first_below_in(const char* at, Bytes16 bound) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const Bytes16 below = bytes < bound;  // 0xFF for a byte below the bound, else 0x00
  std::uint64_t halves[2];
  std::memcpy(halves, &below, sizeof halves);
  if (halves[0] != 0) return first_marked(halves[0]);
  if (halves[1] != 0) return 8 + first_marked(halves[1]);
  return 16;
}

}  // namespace byte_scan_detail

/// The first byte from `from` on, before `to`, whose value is below `limit`, or `to`. `limit`
/// is at most 0x80. Reads no byte outside the run.
inline const char* first_below(const char* from, const char* to, unsigned char limit) {
  using namespace byte_scan_detail;
  const Bytes16 bound = Bytes16{} + limit;
  // Thirty-two bytes a look while there are that many: ordinary lines are about that long.
  while (to - from >= 32) {
    Bytes16 first, second;
    std::memcpy(&first, from, sizeof first);
    std::memcpy(&second, from + 16, sizeof second);
    // A byte below the bound stands in either when the lesser of each pair is below it.
    const Bytes16 least = first < second ? first : second;
    const Bytes16 either = least < bound;
    std::uint64_t halves[2];
    std::memcpy(halves, &either, sizeof halves);
    if ((halves[0] | halves[1]) != 0) {
      const int place = first_below_in(from, bound);
      return place < 16 ? from + place : from + 16 + first_below_in(from + 16, bound);
    }
    from += 32;
  }
  if (to - from >= 16) {
    const int place = first_below_in(from, bound);
    if (place < 16) return from + place;
    from += 16;
  }
  if (to - from >= 8) {
    // The same for eight bytes in a word: a byte's low seven bits plus 0x80 - limit reach its
    // high bit exactly when they are at least the limit, with no carry into the next byte, and
    // a byte whose own high bit is set is not below the limit either.
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const std::uint64_t raise = 0x0101010101010101u * static_cast<unsigned char>(0x80 - limit);
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    const std::uint64_t below = ~(((word & ~kHighs) + raise) | word) & kHighs;
    if (below != 0) return from + first_marked(below);
    from += 8;
  }
  while (from < to && static_cast<unsigned char>(*from) >= limit) ++from;
  return from;
}
