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
  while (to - from >= 16) {
    const int place = first_below_in(from, bound);
    if (place < 16) return from + place;
    from += 16;
  }
  while (from < to && static_cast<unsigned char>(*from) >= limit) ++from;
  return from;
}
