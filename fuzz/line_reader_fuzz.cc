// Fuzz target: the line reader over any bytes, filled in pieces of any size, asked at_end at
// any time and its lines taken as copies or as views, gives the lines of the plain
// byte-at-a-time reading in tests/reference (built without coverage feedback: the fuzzer
// steers by the reader's paths), and error 5 where a line would pass the text limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "reference.h"

namespace {

struct Reading {
  std::vector<std::string> lines;
  Error error = kNoError;
  friend bool operator==(const Reading&, const Reading&) = default;
};

// The line reader with the fills given, asking at_end as often as `asks` says and taking each
// line as a copy or as a view, as `views` says.
Reading read_with(std::string_view bytes, std::vector<size_t> sizes, unsigned asks,
                  unsigned views) {
  fuzz::MemorySource source(bytes, std::move(sizes));
  LineReader reader(source);
  Reading reading;
  Text line;
  for (unsigned turn = 0;; ++turn) {
    bool end = false;
    for (unsigned ask = 0; ask <= ((asks >> (turn % 8)) & 1u); ++ask) {
      if (Error e = reader.at_end(end)) fuzz::finding("at_end failed on bytes in memory");
    }
    if (end) break;
    if ((views >> (turn % 8)) & 1u) {
      std::string_view view;
      if (Error e = reader.next_view(view)) {
        reading.error = e;
        break;
      }
      reading.lines.emplace_back(view);
      continue;
    }
    if (Error e = reader.next(line)) {
      reading.error = e;
      break;
    }
    reading.lines.push_back(line);
  }
  // Once at the end, it stays there.
  bool end = false;
  if (reading.error == kNoError && (reader.at_end(end) != kNoError || !end)) {
    fuzz::finding("at_end is false after the last line");
  }
  if (reading.error == kNoError && reader.next(line) != 62) {
    fuzz::finding("a read past the end is not error 62");
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned flags = data[0];
  const unsigned asks = data[1];
  const unsigned views = data[2];
  std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  // The long-line run (LINE_READER_FUZZ_LONG set, a corpus of its own) repeats every input to
  // a length from 8 bytes short of the text limit to 8 past it, the first byte choosing, for
  // lines that end just before it, reach it or pass it by one; such an input costs about 150
  // short ones, so the short run reads the bytes as they are.
  static const bool long_lines = std::getenv("LINE_READER_FUZZ_LONG") != nullptr;
  if (long_lines && !bytes.empty()) {
    const std::string once = bytes;
    const size_t length = static_cast<size_t>(kTextLimit) - 8 + (flags & 15u) + 1;
    while (bytes.size() < length) bytes += once;
    bytes.resize(length);
  }
  const reference::Lines plain = reference::read_lines(bytes);
  const Reading want{plain.lines, plain.error};
  // Short inputs are read seven ways; one past the text limit costs a hundred short ones a
  // way, so it is read three: whole fills, the drawn sizes, and fills that cross the block.
  const bool long_input = bytes.size() > 4096;
  std::vector<std::vector<size_t>> fills = {{0}, fuzz::fill_sizes_of(bytes)};
  if (bytes.size() <= 512) fills.push_back({1});
  fills.push_back({1 + (flags >> 3), 511, 2, 513});
  for (const auto& sizes : fills) {
    if (read_with(bytes, sizes, asks, views) != want) fuzz::finding("the lines differ");
    if (!long_input && read_with(bytes, sizes, asks, ~views) != want) {
      fuzz::finding("the lines differ");
    }
  }
  return 0;
}
