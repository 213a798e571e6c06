// The line reader: line ends, dropped NULs and the end-of-file mark.
#include "line_reader.h"

#include <new>

Error LineReader::fill_block() {
  size_t got = 0;
  filled_ = kFrontRoom;  // what a failed fill wrote is not taken
  if (Error e = source_->fill(buffer_ + kFrontRoom, kBufferSize, got)) return e;
  filled_ = kFrontRoom + got;
  if (got == 0) source_ended_ = true;
  return kNoError;
}

Error LineReader::fill_if_used_up() {
  if (end_ || place_ < filled_) return kNoError;
  if (!source_ended_) {
    place_ = kFrontRoom;
    if (Error e = fill_block()) return e;
  }
  if (place_ >= filled_) end_ = true;  // the source has ended
  return kNoError;
}

Error LineReader::at_end_with_fill(bool& result) {
  if (Error e = fill_if_used_up()) return e;
  if (!end_ && buffer_[place_] == kEndMark) end_ = true;
  result = end_;
  return kNoError;
}

Error LineReader::next(Text& line) {
  const char* stop = nullptr;
  if (const char* const end = whole_line_end(buffer_ + place_, stop)) {
    return copy_whole_line(end, line);
  }
  return next_across_blocks(line, stop);
}

Error LineReader::copy_whole_line(const char* end, Text& line) {
  try {
    line.assign(buffer_ + place_, static_cast<size_t>(end - (buffer_ + place_)));
  } catch (const std::bad_alloc&) {
    return kOutOfStringSpace;
  }
  take_whole_line(end);
  return kNoError;
}

inline Error LineReader::join_blocks(const char* stop, const char*& end) {
  end = nullptr;
  while (!end_ && !source_ended_) {
    const size_t length = filled_ - place_;
    if (length > kFrontRoom) return kNoError;
    // A byte before the last that needs a look of its own, or a NUL or the end mark as the last.
    if (length > 0 && (stop != buffer_ + filled_ - 1 || *stop == '\0' || *stop == kEndMark)) {
      return kNoError;
    }
    // Moved first and the block read behind them: a failed fill leaves the line's bytes in
    // place, to be joined again.
    std::memmove(buffer_ + kFrontRoom - length, buffer_ + place_, length);
    place_ = kFrontRoom - length;
    filled_ = kFrontRoom;
    if (Error e = fill_block()) return e;
    // The bytes moved are plain but for the last, which is looked at again with those read.
    end = whole_line_end(buffer_ + (length > 0 ? kFrontRoom - 1 : kFrontRoom), stop);
    if (end) return kNoError;
  }
  return kNoError;
}

LineReader::LineView LineReader::view_across_blocks(const char* stop) {
  const char* end = nullptr;
  if (Error e = join_blocks(stop, end)) return {carried_.data(), 0, e};
  if (end) {
    const std::string_view line = take_whole_line(end);
    return {line.data(), static_cast<std::uint32_t>(line.size()), kNoError};
  }
  const Error e = next_run_by_run(carried_);
  return {carried_.data(), static_cast<std::uint32_t>(carried_.size()), e};
}

Error LineReader::next_across_blocks(Text& line, const char* stop) {
  const char* end = nullptr;
  if (Error e = join_blocks(stop, end)) return e;
  if (end) return copy_whole_line(end, line);
  return next_run_by_run(line);
}

Error LineReader::next_run_by_run(Text& line) {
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
