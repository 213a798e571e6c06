// Keys to one edited line of up to 255 bytes, with its edit place and insert mode.
#pragma once

#include "keys.h"
#include "text.h"

inline constexpr int kLineMax = 255;

class LineEditor {
 public:
  enum class Outcome { editing, done, brk, labels };

  LineEditor() = default;
  /// A line that is given whole rather than typed, the edit place at its end.
  explicit LineEditor(Text line)
      : line_(std::move(line)), edit_place_(static_cast<int>(line_.size())) {}

  /// Applies one key. `done` after Enter, `brk` after Ctrl+C, `labels` after Ctrl+T.
  Outcome press(Key key);

  const Text& line() const { return line_; }
  int edit_place() const { return edit_place_; }
  bool insert_mode() const { return insert_mode_; }
  /// Beeps given so far; the caller sounds the new ones.
  int beep_count() const { return beep_count_; }

 private:
  void type(unsigned char byte);
  void beep() { ++beep_count_; }

  Text line_;
  int edit_place_ = 0;
  bool insert_mode_ = false;
  int beep_count_ = 0;
};
