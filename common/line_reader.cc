// The line reader: line ends, dropped NULs and the end-of-file mark.
#include "line_reader.h"

#include <cstring>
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
  if (line_open_) {
    result = false;
    return kNoError;
  }
  if (Error e = fill_if_used_up()) return e;
  if (!end_ && buffer_[place_] == kEndMark) end_ = true;
  result = end_;
  return kNoError;
}

Error LineReader::next(Text& line) {
  const LineView view = next_line_view();
  if (view.error != kNoError) return view.error;
  try {
    line.assign(view.data, view.size);
  } catch (const std::bad_alloc&) {
    return kOutOfStringSpace;
  }
  return kNoError;
}

LineReader::LineView LineReader::next_joined(const char* stop) {
  while (!end_ && !source_ended_ && !line_open_) {
    const size_t length = filled_ - place_;
    if (length > kFrontRoom) break;
    if (length > 0) {
      // Every byte but the last needs no look, and the last is data or a line end, which
      // needs the byte after it.
      if (stop != buffer_ + filled_ - 1) break;
      const Role last = role_of(*stop, '\0');
      if (last == Role::dropped || last == Role::end_of_bytes) break;
    }
    // Moved first and the block read behind them: a failed fill leaves the line's bytes in
    // place, to be joined again at the next read.
    std::memmove(buffer_ + kFrontRoom - length, buffer_ + place_, length);
    place_ = kFrontRoom - length;
    filled_ = kFrontRoom;
    if (Error e = fill_block()) return {buffer_ + place_, 0, e};
    // The bytes moved need no look but for the last, which is looked at again.
    const char* const from = buffer_ + (length > 0 ? kFrontRoom - 1 : kFrontRoom);
    if (place_ < filled_) {
      if (const char* const end = whole_line_end(from, stop)) return take_line(end);
    }
  }
  return next_by_rules();
}

LineReader::LineView LineReader::next_by_rules() {
  Text& line = carried_;
  const auto answer = [this, &line](Error e) {
    line_open_ = false;
    cr_taken_ = false;
    return LineView{line.data(), static_cast<std::uint32_t>(line.size()), e};
  };
  if (!line_open_) {
    line.clear();
    bool nothing_left = true;
    if (Error e = at_end(nothing_left)) return answer(e);
    if (nothing_left) return answer(kInputPastEnd);
    line_open_ = true;
  }
  try {
    for (;;) {
      // A failed fill leaves the line open, to be gone on with at the next read.
      if (Error e = fill_if_used_up()) return {line.data(), 0, e};
      if (end_) return answer(kNoError);
      if (cr_taken_) {
        // The byte after the line end, in the same block or at the start of the next.
        if (goes_with_line_end(buffer_[place_])) ++place_;
        return answer(kNoError);
      }
      const char* const run = buffer_ + place_;
      const char* const filled = buffer_ + filled_;
      const char* const stop = first_to_look_at(run, filled);
      const size_t run_length = static_cast<size_t>(stop - run);
      if (line.size() + run_length > static_cast<size_t>(kTextLimit)) {
        return answer(kIllegalFunctionCall);
      }
      line.append(run, run_length);
      place_ += run_length;
      if (stop == filled) continue;
      const char c = *stop;
      switch (role_of(c, line.empty() ? '\0' : line.back())) {
        case Role::end_of_bytes:
          end_ = true;  // left in place: nothing behind it is ever read
          return answer(kNoError);
        case Role::dropped:
          ++place_;
          continue;
        case Role::data:
          ++place_;
          if (line.size() + 1 > static_cast<size_t>(kTextLimit)) {
            return answer(kIllegalFunctionCall);
          }
          line.push_back(c);
          continue;
        case Role::line_end:
          ++place_;
          cr_taken_ = true;
          continue;
      }
    }
  } catch (const std::bad_alloc&) {
    return answer(kOutOfStringSpace);
  }
}
