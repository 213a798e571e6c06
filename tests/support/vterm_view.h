// A real terminal emulator (libvterm) fed the renderer's bytes, and the cells, cursor and bells
// it then shows held against the screen model that the bytes were rendered from.
#pragma once

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cp437.h"
#include "render.h"
#include "screen.h"

// The judge's own loops are no code under test: a fuzzing build leaves them out of its coverage.
#if defined(__clang__)
#define JUDGE_ONLY __attribute__((no_sanitize("coverage")))
#else
#define JUDGE_ONLY
#endif

class VtermView {
 public:
  explicit VtermView(TerminalSize size = {}) : size_(size), vterm_(vterm_new(size.rows, size.columns)) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.movecursor = [](VTermPos, VTermPos, int, void*) { return 1; };
      c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<VtermView*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
        return 1;
      };
      c.bell = [](void* user) {
        ++static_cast<VtermView*>(user)->bells_;
        return 1;
      };
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }

  /// As a new terminal of `size`: cleared, the cursor home, visible and a block, no bells.
  void reset(TerminalSize size) {
    if (size != size_) vterm_set_size(vterm_, size.rows, size.columns);
    size_ = size;
    vterm_screen_reset(screen_, 1);
    cursor_visible_ = true;
    cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bells_ = 0;
  }
  ~VtermView() { vterm_free(vterm_); }
  VtermView(const VtermView&) = delete;
  VtermView& operator=(const VtermView&) = delete;

  void write(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  TerminalSize size() const { return size_; }
  struct Cell {
    char32_t character;  // an erased cell is a blank
    bool reverse;
    bool odd;  // more than one character (a combining one), or not one column wide
  };
  /// The cell at a 1-based row and column.
  JUDGE_ONLY Cell cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return {cell.chars[0] == 0 ? U' ' : cell.chars[0], cell.attrs.reverse != 0,
            cell.width != 1 || (cell.chars[0] != 0 && cell.chars[1] != 0)};
  }
  char32_t character(int row, int column) const { return cell(row, column).character; }
  int cursor_row() const { return cursor().row + 1; }
  int cursor_column() const { return cursor().col + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }
  int bells() const { return bells_; }

 private:
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos;
  }

  TerminalSize size_;
  VTerm* vterm_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
};

/// The code point that the glyph table draws for a byte.
JUDGE_ONLY inline char32_t glyph_code_point(unsigned char byte) {
  const std::string_view utf8 = glyph_of(byte);
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (utf8.size() == 1) return lead;
  char32_t code = lead & (0xFF >> (utf8.size() + 1));
  for (std::size_t i = 1; i < utf8.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  }
  return code;
}

/// What the model wants in a cell: the byte's glyph, or on row 25 under the label line the
/// ten label fields of 8 columns, each a key number (1 to 9, then 0) and 7 columns of which
/// the first 6 are reversed.
struct WantedCell {
  char32_t character;
  bool reverse;
};

JUDGE_ONLY inline WantedCell wanted_cell(const Screen& screen, int row, int column) {
  if (row == kRows && screen.labels_shown()) {
    const int field = (column - 1) / 8;
    const int within = (column - 1) % 8;
    if (within == 0) return {static_cast<char32_t>(U'0' + (field + 1) % 10), false};
    return {U' ', within <= 6};
  }
  return {glyph_code_point(screen.cell(row, column)), false};
}

inline std::string code_text(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

/// Where the terminal and the model differ: every cell that fits the terminal, the cursor's
/// place, visibility and shape. Empty when they agree.
JUDGE_ONLY inline std::string differences(const VtermView& terminal, const Screen& wanted) {
  std::string out;
  const TerminalSize size = terminal.size();
  const int rows = std::min(size.rows, kRows);
  const int columns = std::min(size.columns, kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const WantedCell want = wanted_cell(wanted, row, column);
      const VtermView::Cell shown = terminal.cell(row, column);
      if (shown.character != want.character || shown.reverse != want.reverse || shown.odd) {
        out += "cell " + std::to_string(row) + "," + std::to_string(column) + ": shows " +
               code_text(shown.character) + (shown.reverse ? " reversed" : "") +
               (shown.odd ? " (odd width)" : "") + ", model " + code_text(want.character) +
               (want.reverse ? " reversed" : "") + "\n";
      }
    }
  }
  const bool visible = wanted.cursor_look() != CursorLook::hidden;
  if (terminal.cursor_visible() != visible) {
    out += std::string("cursor ") + (terminal.cursor_visible() ? "visible" : "hidden") + "\n";
  }
  if (visible) {
    const int row = std::min(wanted.row(), rows);
    const int column = std::min(wanted.column(), columns);
    if (terminal.cursor_row() != row || terminal.cursor_column() != column) {
      out += "cursor at " + std::to_string(terminal.cursor_row()) + "," +
             std::to_string(terminal.cursor_column()) + ", model " + std::to_string(row) + "," +
             std::to_string(column) + "\n";
    }
    const int shape = wanted.cursor_look() == CursorLook::underline
                          ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                          : VTERM_PROP_CURSORSHAPE_BLOCK;
    if (terminal.cursor_shape() != shape) {
      out += "cursor shape " + std::to_string(terminal.cursor_shape()) + ", model " +
             std::to_string(shape) + "\n";
    }
  }
  return out;
}
