// Lines out of a byte source read in blocks of up to 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_scan.h"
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

/// Reads lines. The first block read (its first 512 bytes, up to an end mark) picks the line
/// ends: when it holds an LF and no CR, as a file written on Linux does, an LF ends a line and a
/// CR right before it goes with it, any other CR being data. Every other file is read with CR
/// line ends: CR ends a line and one LF right after it goes with it; a lone LF is data; a CR
/// right after an LF taken into the line is data. In both, NUL is dropped, and 0x1A ends the
/// bytes and is never consumed. Those rules stand together below; next_line_view takes a line
/// that they leave as it is where it stands, and next_by_rules builds every other line by them.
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

  /// A line, or the error: 62 when nothing is left, 5 beyond the text limit. The bytes stand
  /// until the reader's next at_end or read.
  struct LineView {
    const char* data;
    std::uint32_t size;  // at most the text limit
    Error error;
    std::string_view line() const { return {data, size}; }
  };

  /// The next line without its line end. A line whose CR and the byte after it stand in the
  /// buffer with no other byte that needs a look, as nearly every line does, is taken where it
  /// stands; every other line goes by the rules.
  LineView next_line_view() {
    if (place_ < filled_) {
      const char* stop = nullptr;
      size_t end_size = 0;
      if (const char* const end = whole_line_end(buffer_ + place_, stop, end_size)) {
        return take_line(end, end_size);
      }
      return next_joined(stop);
    }
    return next_joined(nullptr);
  }

  /// next_line_view with the error given back and the view set.
  Error next_view(std::string_view& line) {
    const LineView view = next_line_view();
    line = view.line();
    return view.error;
  }

  /// The same, copied into a text.
  Error next(Text& line);

  /// The lines taken so far.
  long long lines_read() const { return lines_read_; }

 private:
  // The rules of a line, each in one place. `unix`: the file has LF line ends. The bytes that
  // need a look; every other byte is data.
  static constexpr std::uint32_t kCrLooks = 1u << '\r' | 1u << '\0' | 1u << kEndMark;
  static constexpr std::uint32_t kLfLooks = kCrLooks | 1u << '\n';
  static constexpr bool needs_look(char c, bool unix) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= kEndMark && ((unix ? kLfLooks : kCrLooks) >> byte & 1u) != 0;
  }
  // What such a byte does to the line it stands in, `before` the byte before it in the line
  // (NUL when there is none: a NUL never stands in a line), `lf_after` whether the byte right
  // after it is an LF.
  enum class Role { data, line_end, dropped, end_of_bytes };
  static constexpr Role role_of(char c, char before, bool lf_after, bool unix) {
    switch (c) {
      case '\r':
        // With LF line ends a CR ends the line only when an LF follows; with CR line ends
        // unless an LF taken into the line stands right before it.
        if (unix) return lf_after ? Role::line_end : Role::data;
        return before == '\n' ? Role::data : Role::line_end;
      case '\n':
        return unix ? Role::line_end : Role::data;
      case '\0':
        return Role::dropped;
      case kEndMark:
        return Role::end_of_bytes;
      default:
        return Role::data;
    }
  }
  // The byte `next` right after the line end `end` goes with it: one LF after a CR.
  static constexpr bool goes_with_line_end(char end, char next, bool unix) {
    return next == '\n' && (end == '\r' || !unix);
  }

  // The first byte from `from` on that needs a look, or `to`. Every such byte is below 0x1B;
  // a byte below it that needs none (TAB, and LF with CR line ends) is passed over.
  const char* first_to_look_at(const char* from, const char* to) const {
    for (;;) {
      from = first_below(from, to, kEndMark + 1);
      if (from == to || needs_look(*from, unix_line_ends_)) return from;
      ++from;
    }
  }

  // The line end of the line at place_ when it, the byte after it and the line before it stand
  // in the buffer with no other byte that needs a look; null otherwise. The bytes of the
  // line before `from` are known to need none. `stop` is where the look ended: the first byte
  // from `from` on before the last byte filled that needs a look, else that last byte.
  // `end_size` is the line end's size, with the LF that goes with it.
  const char* whole_line_end(const char* from, const char*& stop, size_t& end_size) const {
    const char* const last = buffer_ + filled_ - 1;
    for (;; from = stop + 1) {
      stop = first_below(from, last, kEndMark + 1);
      if (stop == last) return nullptr;
      // CR LF, asked first, ends a line and goes with it in either kind of file.
      if (stop[0] == '\r' && stop[1] == '\n') [[likely]] {
        end_size = 2;
        return stop;
      }
      if (stop[0] == '\r' || needs_look(*stop, unix_line_ends_)) break;
      // With CR line ends, a CR right after an LF is data: that line goes by the rules, so
      // that the role of a CR met here never hangs on the byte before it.
      if (stop[0] == '\n' && stop[1] == '\r') return nullptr;
    }
    if (role_of(*stop, '\0', stop[1] == '\n', unix_line_ends_) != Role::line_end) return nullptr;
    end_size = goes_with_line_end(stop[0], stop[1], unix_line_ends_) ? 2 : 1;
    return stop;
  }

  // The line whose line end of `end_size` bytes is at `end`, taken where it stands.
  LineView take_line(const char* end, size_t end_size) {
    const char* const start = buffer_ + place_;
    place_ = static_cast<size_t>(end - buffer_) + end_size;
    ++lines_read_;
    return {start, static_cast<std::uint32_t>(end - start), kNoError};
  }

  // For a line that whole_line_end does not take, `stop` its look's end (null when no byte is
  // left): while the line's bytes so far need no look but for a CR as the last (whose LF may
  // be in the next block) and fit the front room, moves them to the end of the front room,
  // reads the next block right behind them and tries whole_line_end again. A line it does not
  // take goes by the rules. The copy that the rules make is what this saves, for the one line
  // in every block that runs across its end.
  LineView next_joined(const char* stop);

  // The line at place_ by the rules, run by run with a fill between, built in carried_.
  LineView next_by_rules();

  // Reads the next block at the end of the front room; filled_ ends behind it, place_ is left
  // to the caller.
  Error fill_block();

  // The first block: gathered up to 512 bytes, a CR, the end mark or the end of the bytes,
  // whatever the sizes of the fills, and its bytes pick the line ends. A failed fill keeps the
  // bytes gathered, out of sight, for the next try.
  Error fill_first_block();

  // Makes a byte available at place_, unless the end has been met. A fill that gives no byte is
  // remembered: the source is not asked again, as a pipe or a terminal asked after its end
  // could keep the tool waiting.
  Error fill_if_used_up();

  // at_end when the buffer is used up or the end mark is next.
  Error at_end_with_fill(bool& result);

  // Room in front of the block read for the start of a line that the block before ended in.
  static constexpr size_t kFrontRoom = kBufferSize;

  ByteSource* source_;
  // The front room, then the block read (always at kFrontRoom).
  char buffer_[kFrontRoom + kBufferSize] = {};
  size_t place_ = kFrontRoom;
  size_t filled_ = kFrontRoom;
  // No further line: the bytes are used up and the source has ended, or the end mark is next.
  bool end_ = false;
  // A fill gave no byte.
  bool source_ended_ = false;
  // The line that next_by_rules builds, in the room it had.
  Text carried_;
  // next_by_rules is building that line; still set when a failed fill stopped it, so that the
  // next read goes on with it.
  bool line_open_ = false;
  // Its CR is taken; the byte right after it, which tells whether an LF goes with it (and,
  // with LF line ends, whether the CR ends the line or is data), is still to be looked at.
  bool cr_taken_ = false;
  // The line ends: LF, picked by the first block, or CR.
  bool line_ends_picked_ = false;
  bool unix_line_ends_ = false;
  // The bytes of the first block gathered so far.
  size_t gathered_ = 0;
  long long lines_read_ = 0;
};
