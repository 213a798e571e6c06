// The prompt's line editing: keys in; line, edit place, mode and beeps out.
#include "line_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keys as bytes through the key table, as they come from a pipe.
struct Result {
  Text line;
  int edit_place;
  bool insert_mode;
  int beeps;
  friend bool operator==(const Result&, const Result&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << '"' << printable(r.line) << "\" place " << r.edit_place
               << (r.insert_mode ? " insert" : " overwrite") << " beeps " << r.beeps;
  }
};

Result edit(std::string_view bytes) {
  LineEditor editor;
  for (unsigned char b : bytes) editor.press(key_of_byte(b));
  return {editor.line(), editor.edit_place(), editor.insert_mode(), editor.beep_count()};
}

}  // namespace

TEST(LineEditor, Keys) {
  struct Case { std::string_view keys; Result want; } cases[] = {
      {"abc", {"abc", 3, false, 0}},
      {"abc\x1d\x1dX", {"aXc", 2, false, 0}},            // overwrite replaces
      {"abc\x1d\x1d\x12X", {"aXbc", 2, true, 0}},        // insert goes in front
      {"abc\x1d\x1d\x12\x12X", {"aXc", 2, false, 0}},    // Ins twice: overwrite again
      {"abc\x1d\x12\x1dX", {"aXc", 2, false, 0}},        // Left switches insert off
      {"abc\x12\x08", {"ab", 2, true, 0}},               // Backspace keeps insert mode
      {"abc\x08", {"ab", 2, false, 0}},
      {"abc\x0b\x08", {"bc", 0, false, 0}},              // at place 0 it removes the byte there
      {"\x08", {"", 0, false, 0}},
      {"abc\x0b\x7f", {"bc", 0, false, 0}},              // Del removes at the place
      {"abc\x7f", {"abc", 3, false, 0}},
      {"abc\x0b\x12\x7fX", {"Xbc", 1, true, 0}},          // Del keeps insert mode
      {"ab\x1c", {"ab ", 3, false, 0}},                  // Right at the end types a blank
      {"ab\x0b\x1c", {"ab", 1, false, 0}},
      {"abc\x0b\x0e", {"abc", 3, false, 0}},             // Home, End
      {"\x1d", {"", 0, false, 0}},                       // never below 0
      {"abcdef\x1d\x1d\x1d\x05", {"abc", 3, false, 0}},  // Ctrl+End cuts to the end
      {"abc\x1b", {"", 0, false, 0}},                    // Esc empties
      {"abc\x15", {"", 0, false, 0}},                    // Ctrl+U empties
      {"ab\x09", {"ab      ", 8, false, 0}},             // Tab to the next multiple of 8
      {"abcdefgh\x09", {"abcdefgh        ", 16, false, 0}},
      {"\x09", {"        ", 8, false, 0}},
      {"ab\n", {"ab", 2, false, 0}},                     // Ctrl+J does nothing
      {"a\x07\x0c\x1e\x1f", {"a", 1, false, 4}},         // keys without a use beep
      {std::string_view("a\0", 2), {"a", 1, false, 1}},
      {"\x01\x04\x0f\x10\x11\x13\x16\x1a", {"\x01\x04\x0f\x10\x11\x13\x16\x1a", 8, false, 0}},
      {"a\x14", {"a", 1, false, 0}},                      // Ctrl+T leaves the line alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.keys));
    EXPECT_EQ(edit(c.keys), c.want);
  }
}

TEST(LineEditor, WordMoves) {
  struct Case { std::string_view keys; int place; } cases[] = {
      {"one two  three\x02", 9},                  // Ctrl+Left to the start of the word
      {"one two  three\x02\x02", 4},
      {"one two  three\x02\x02\x02\x02", 0},
      {"one two  three\x0b\x06", 4},              // Ctrl+Right to the next word
      {"one two  three\x0b\x06\x06", 9},
      {"one two  three\x0b\x06\x06\x06", 14},     // or to the end
      {"a.b\\c\x02", 4},                           // words are letters and digits only
      {"   \x02", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.keys));
    EXPECT_EQ(edit(c.keys).edit_place, c.place);
  }
}

TEST(LineEditor, LengthLimit) {
  const std::string full(kLineMax, 'x');
  EXPECT_EQ(edit(full + "y"), (Result{full, kLineMax, false, 1}));    // the 256th byte beeps
  EXPECT_EQ(edit(full + "\x1c"), (Result{full, kLineMax, false, 1}));
  const std::string almost(kLineMax - 2, 'x');
  EXPECT_EQ(edit(almost + "\x09"), (Result{almost + "  ", kLineMax, false, 1}));
  EXPECT_EQ(edit(full + "\x0b" "y"), (Result{"y" + full.substr(1), 1, false, 0}));  // overwrite fits
  EXPECT_EQ(edit(full + "\x0b\x12y"), (Result{full, 0, true, 1}));                  // insert does not
}

TEST(LineEditor, Outcomes) {
  LineEditor editor;
  EXPECT_EQ(editor.press(key_of_byte('a')), LineEditor::Outcome::editing);
  EXPECT_EQ(editor.press(key_of_byte(0x14)), LineEditor::Outcome::labels);
  EXPECT_EQ(editor.press(key_of_byte(0x03)), LineEditor::Outcome::brk);
  EXPECT_EQ(editor.press(key_of_byte('\r')), LineEditor::Outcome::done);
  EXPECT_EQ(editor.line(), "a");
}
