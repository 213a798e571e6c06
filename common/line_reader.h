// Lines out of a byte source read in blocks of up to 512 bytes.
#pragma once

#include <cstddef>
#include <string_view>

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
  Error next_view(std::string_view& line);

 private:
  // The CR of the next line when the line stands whole in the buffer, its line end included,
  // with nothing to drop; null for every other line.
  const char* whole_line_end() const;

  // Takes the line that whole_line_end found, its line end passed.
  std::string_view take_whole_line(const char* end);

  // next for a line that whole_line_end does not take.
  Error next_across_blocks(Text& line);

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
