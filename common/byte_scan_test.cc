// The byte scan against a byte-at-a-time look, at every place in runs of every length.
#include "byte_scan.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

const char* first_below_one_by_one(const char* from, const char* to, unsigned char limit) {
  while (from < to && static_cast<unsigned char>(*from) >= limit) ++from;
  return from;
}

TEST(FirstBelow, EveryByteAtEveryPlace) {
  // The bounds the callers use and the extremes, against every byte value, in runs that take
  // every step of the scan: thirty-two, sixteen and eight bytes at a time, and single bytes.
  for (const int limit : {0x00, 0x01, 0x0E, 0x1B, 0x20, 0x7F, 0x80}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (size_t length = 1; length <= 40; ++length) {
        for (size_t place = 0; place < length; ++place) {
          std::string run(length, 'a');
          run[place] = static_cast<char>(byte);
          const char* const to = run.data() + run.size();
          const auto bound = static_cast<unsigned char>(limit);
          ASSERT_EQ(first_below(run.data(), to, bound),
                    first_below_one_by_one(run.data(), to, bound))
              << "limit " << limit << ", byte " << byte << " at " << place << " of " << length;
        }
      }
    }
  }
}

TEST(FirstBelow, FirstOfSeveralAndNone) {
  struct Case {
    std::string run;
    unsigned char limit;
    size_t want;  // place of the answer; the size when none
  };
  const Case cases[] = {
      {""s, 0x1B, 0},
      {"plain text with no control"s, 0x1B, 26},
      {"abc\r\n\x1a" "def"s, 0x1B, 3},
      {"abcdefg\n\r"s, 0x0E, 7},
      // A byte just below the bound behind one far below it: the first is found, not the
      // lower.
      {"abcdefgh\x1f\x01"s, 0x20, 8},
      {"\x01\x1f"s, 0x20, 0},
      // Bytes at the bound and above it, high bits among them, are passed over.
      {"\x80\xff\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1a"s, 0x1B, 9},
      {"\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7e"s, 0x7F, 8},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x7f"s, 0x80, 8},
      {"\x00\x00"s, 0x00, 2},
  };
  for (const Case& c : cases) {
    const char* const found = first_below(c.run.data(), c.run.data() + c.run.size(), c.limit);
    EXPECT_EQ(static_cast<size_t>(found - c.run.data()), c.want) << c.run;
  }
}

}  // namespace
