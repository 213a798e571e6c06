// Line editing of the prompt: overwrite and insert mode, word moves, the 255-byte limit.
#include "line_editor.h"

namespace {

// Applies keys to one line: press() settles insert mode first, then moves the edit place or
// changes bytes. Typed bytes and the blanks of Right and Tab all go through type(), which alone
// guards the length limit. The edit place stays between 0 and the line's length.
bool is_word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Every editing key but these switches insert mode off before it acts.
bool keeps_insert_mode(KeyKind kind) {
  switch (kind) {
    case KeyKind::typed:
    case KeyKind::backspace:
    case KeyKind::tab:
    // Kept here so that press() toggles the mode as it was; cleared first, a second Ins would
    // switch it on again.
    case KeyKind::insert:
    case KeyKind::labels:
    case KeyKind::del:
    case KeyKind::beep:
    case KeyKind::function_key:
      return true;
    default:
      return false;
  }
}

}  // namespace

void LineEditor::type(unsigned char byte) {
  const int length = static_cast<int>(line_.size());
  if (edit_place_ < length && !insert_mode_) {
    // Replacing a byte adds none, so this works even on a full line.
    line_[edit_place_] = static_cast<char>(byte);
  } else if (length >= kLineMax) {
    // The edit place stays put on a refusal, and the Tab loop relies on this beep to stop.
    beep();
    return;
  } else {
    line_.insert(line_.begin() + edit_place_, static_cast<char>(byte));
  }
  ++edit_place_;
}

LineEditor::Outcome LineEditor::press(Key key) {
  if (!keeps_insert_mode(key.kind)) insert_mode_ = false;
  const int length = static_cast<int>(line_.size());
  switch (key.kind) {
    case KeyKind::typed:
      type(key.byte);
      break;
    case KeyKind::enter:
      return Outcome::done;
    case KeyKind::backspace:
      if (edit_place_ > 0) {
        --edit_place_;
        line_.erase(edit_place_, 1);
      } else if (length > 0) {
        line_.erase(0, 1);
      }
      break;
    case KeyKind::del:
      if (edit_place_ < length) line_.erase(edit_place_, 1);
      break;
    case KeyKind::left:
      if (edit_place_ > 0) --edit_place_;
      break;
    case KeyKind::right:
      if (edit_place_ < length) {
        ++edit_place_;
      } else {
        type(' ');
      }
      break;
    case KeyKind::home:
      edit_place_ = 0;
      break;
    case KeyKind::end:
      edit_place_ = length;
      break;
    case KeyKind::word_left: {
      // Passes the gap first, then the word: in "one two  three" from 9 to 7, then to 4.
      int place = edit_place_;
      while (place > 0 && !is_word_byte(line_[place - 1])) --place;
      while (place > 0 && is_word_byte(line_[place - 1])) --place;
      edit_place_ = place;
      break;
    }
    case KeyKind::word_right: {
      // The reverse order, word then gap, to land on a word's start: from 4 to 7, then to 9.
      int place = edit_place_;
      while (place < length && is_word_byte(line_[place])) ++place;
      while (place < length && !is_word_byte(line_[place])) ++place;
      edit_place_ = place;
      break;
    }
    case KeyKind::cut_to_end:
      line_.erase(edit_place_);
      break;
    case KeyKind::empty_line:
      line_.clear();
      edit_place_ = 0;
      break;
    case KeyKind::insert:
      insert_mode_ = !insert_mode_;
      break;
    case KeyKind::tab: {
      const int beeps_before = beep_count_;
      // Types at least one blank, so place 8 goes to 16. On a full line the place sticks at 255,
      // no multiple of 8, and without the beep test the loop would never end.
      do {
        type(' ');
      } while (edit_place_ % 8 != 0 && beep_count_ == beeps_before);
      break;
    }
    case KeyKind::nothing:
    case KeyKind::function_key:
      break;
    case KeyKind::labels:
      return Outcome::labels;
    case KeyKind::brk:
      return Outcome::brk;
    case KeyKind::beep:
      beep();
      break;
  }
  return Outcome::editing;
}
