// The line reader: line ends, dropped NULs and the end-of-file mark.
#include "line_reader.h"

#include <new>

namespace {

constexpr char kEndMark = LineReader::kEndMark;
constexpr Error kIllegalFunctionCall = 5;
constexpr Error kOutOfStringSpace = 14;
constexpr Error kInputPastEnd = 62;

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

Error LineReader::view_across_blocks(std::string_view& line) {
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
