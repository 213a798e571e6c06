// Keys of the prompt's line editing, and the key table for bytes that arrive from a pipe.
#pragma once

#include <cstdint>

enum class KeyKind : std::uint8_t {
  typed,       // types `byte`
  enter,       // ends the line
  backspace,
  del,
  left,
  right,       // at the end of the line it types a blank
  home,
  end,
  word_left,   // Ctrl+Left
  word_right,  // Ctrl+Right
  cut_to_end,  // Ctrl+End
  empty_line,  // Esc, Ctrl+U
  insert,      // Ins, Ctrl+R
  tab,
  nothing,     // Ctrl+J
  function_key,  // F1 to F12: nothing at all, insert mode stays
  labels,      // Ctrl+T: the function-key label line
  brk,         // Ctrl+C, Ctrl+Break
  beep,        // any key without a use: a beep, nothing else
};

struct Key {
  KeyKind kind = KeyKind::beep;
  unsigned char byte = 0;  // for KeyKind::typed
  friend bool operator==(const Key&, const Key&) = default;
};

/// The key that one byte stands for, as bytes from a pipe are read (0x08 Backspace, 0x7F Del).
Key key_of_byte(unsigned char byte);
