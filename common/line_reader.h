// Lines out of a byte source read in blocks of up to 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_scan.h"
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
  LineView next_line_view() {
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

  // The first byte from `from` on that is not plain, or `to`. Every byte that is not plain
  // is below 0x1B; a plain one below it (TAB, LF) is passed over.
  static const char* plain_run_end(const char* from, const char* to) {
    for (;;) {
      from = first_below(from, to, kEndMark + 1);
      if (from == to || !is_plain(*from)) return from;
      ++from;
    }
  }

  // The CR of the next line when it stands whole in the buffer, CR and LF included, with
  // nothing to drop, as most lines do; null for everything else, a line that ends on a CR right
  // after an LF among them, which goes across blocks. The bytes of the line before `from` are
  // known to be plain. `stop` is where the look ended: the first byte from `from` on before the
  // last byte filled that is not plain, else that last byte; null when no byte is filled.
  const char* whole_line_end(const char* from, const char*& stop) const {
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

  std::string_view take_whole_line(const char* end) {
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

  ByteSource* source_;
  // The front room, then the block read (always at kFrontRoom).
  char buffer_[kFrontRoom + kBufferSize] = {};
  size_t place_ = kFrontRoom;
  size_t filled_ = kFrontRoom;
  // No further line: the bytes are used up and the source has ended, or the end mark is next.
  bool end_ = false;
  // A fill gave no byte.
  bool source_ended_ = false;
  // The line of next_view that did not stand whole in the buffer, in the room it had.
  Text carried_;
};
