// The line reader: line ends, dropped NULs and the end-of-file mark.
#include "line_reader.h"

#include <cstring>
#include <new>

Error LineReader::fill_first_block() {
  char* const block = buffer_ + kFrontRoom;
  while (gathered_ < kBufferSize) {
    size_t got = 0;
    if (Error e = source_->fill(block + gathered_, kBufferSize - gathered_, got)) return e;
    if (got == 0) {
      source_ended_ = true;
      break;
    }
    const std::string_view read(block + gathered_, got);
    gathered_ += got;
    // Nothing behind the end mark is read, nor looked at. A CR settles CR line ends at once,
    // so a pipe that sends CR LF lines a few at a time is read as they come.
    if (read.find_first_of("\r\x1a") != std::string_view::npos) break;
  }
  filled_ = kFrontRoom + gathered_;
  const char* const mark = static_cast<const char*>(std::memchr(block, kEndMark, gathered_));
  const std::string_view first(block, mark ? static_cast<size_t>(mark - block) : gathered_);
  unix_line_ends_ = first.find('\n') != std::string_view::npos &&
                    first.find('\r') == std::string_view::npos;
  line_ends_picked_ = true;
  return kNoError;
}

Error LineReader::fill_block() {
  if (!line_ends_picked_) return fill_first_block();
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
      const Role last = role_of(*stop, '\0', false, unix_line_ends_);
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
      if (unix_line_ends_) {
        if (const char* const end = whole_line_end<true>(from, stop)) return take_line<true>(end);
      } else if (const char* const end = whole_line_end<false>(from, stop)) {
        return take_line<false>(end);
      }
    }
  }
  return next_by_rules();
}

LineReader::LineView LineReader::next_by_rules() {
  Text& line = carried_;
  const auto answer = [this, &line](Error e) {
    line_open_ = false;
    cr_taken_ = false;
    if (e == kNoError) ++lines_read_;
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
      if (cr_taken_) {
        // The byte after the CR, in the same block or at the start of the next: whether it goes
        // with it, and with LF line ends whether the CR ends the line.
        cr_taken_ = false;
        const char next = end_ ? '\0' : buffer_[place_];
        const char before = line.empty() ? '\0' : line.back();
        if (role_of('\r', before, next == '\n', unix_line_ends_) == Role::line_end) {
          if (goes_with_line_end('\r', next, unix_line_ends_)) ++place_;
          return answer(kNoError);
        }
        if (line.size() + 1 > static_cast<size_t>(kTextLimit)) {
          return answer(kIllegalFunctionCall);
        }
        line.push_back('\r');
      }
      if (end_) return answer(kNoError);
      const char* const run = buffer_ + place_;
      const char* const filled = buffer_ + filled_;
      const char* const stop = unix_line_ends_ ? first_to_look_at<true>(run, filled)
                                               : first_to_look_at<false>(run, filled);
      const size_t run_length = static_cast<size_t>(stop - run);
      if (line.size() + run_length > static_cast<size_t>(kTextLimit)) {
        return answer(kIllegalFunctionCall);
      }
      line.append(run, run_length);
      place_ += run_length;
      if (stop == filled) continue;
      const char c = *stop;
      // A CR's role waits for the byte after it.
      if (c == '\r') {
        ++place_;
        cr_taken_ = true;
        continue;
      }
      switch (role_of(c, line.empty() ? '\0' : line.back(), false, unix_line_ends_)) {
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
        case Role::line_end:  // an LF, with LF line ends
          ++place_;
          return answer(kNoError);
      }
    }
  } catch (const std::bad_alloc&) {
    return answer(kOutOfStringSpace);
  }
}
