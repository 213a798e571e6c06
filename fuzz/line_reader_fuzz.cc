// Fuzz target: the line reader over any bytes, filled in pieces of any size, asked at_end at
// any time and its lines taken as copies or as views, gives the lines of a byte-at-a-time
// reading of the same bytes, and error 5 where a line would pass the text limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_harness.h"

namespace {

struct Reading {
  std::vector<std::string> lines;
  Error error = kNoError;
  friend bool operator==(const Reading&, const Reading&) = default;
};

// One byte at a time, as a file's lines are defined. The first 512 bytes, up to the end mark,
// pick the line ends: with an LF and no CR among them, an LF ends a line and takes a CR right
// before it along, any other CR being data; else CR ends a line and takes one LF right behind
// it along, except a CR right after an LF taken into the line. NUL is dropped; 0x1A ends all.
Reading read_byte_by_byte(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, bytes.find('\x1a'));
  const std::string_view first_block = data.substr(0, 512);
  const bool unix_line_ends = first_block.find('\n') != std::string_view::npos &&
                              first_block.find('\r') == std::string_view::npos;
  Reading reading;
  size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char c = data[i++];
      if (unix_line_ends) {
        if (c == '\n') break;
        if (c == '\r' && i < data.size() && data[i] == '\n') {
          ++i;
          break;
        }
      } else if (c == '\r' && !(!line.empty() && line.back() == '\n')) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      if (c == '\0') continue;
      if (line.size() == static_cast<size_t>(kTextLimit)) {
        reading.error = 5;
        return reading;
      }
      line.push_back(c);
    }
    reading.lines.push_back(std::move(line));
  }
  return reading;
}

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
  // One input in eight is repeated up to the text limit, for lines that reach it or pass it.
  if ((flags & 7u) == 7u && !bytes.empty()) {
    const std::string once = bytes;
    while (bytes.size() < static_cast<size_t>(kTextLimit) + 8) bytes += once;
  }
  const Reading want = read_byte_by_byte(bytes);
  std::vector<std::vector<size_t>> fills = {{0}, fuzz::fill_sizes_of(bytes)};
  if (bytes.size() < 4096) fills.push_back({1});
  fills.push_back({1 + (flags >> 3), 511, 2, 513});
  for (const auto& sizes : fills) {
    if (read_with(bytes, sizes, asks, views) != want) fuzz::finding("the lines differ");
    if (read_with(bytes, sizes, asks, ~views) != want) fuzz::finding("the lines differ");
  }
  return 0;
}
