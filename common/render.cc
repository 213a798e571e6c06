// Drawing the screen model on a VT/ANSI terminal with plain sequences every such terminal takes.
#include "render.h"

#include <algorithm>

#include "cp437.h"

namespace {

// A cell as the terminal shows it. Row 25 shows the label line while it stands there: a key
// number, then its label field in reverse video (empty: the tools give the keys no use).
struct Look {
  unsigned char byte;
  bool reverse;
  friend bool operator==(const Look&, const Look&) = default;
};

constexpr int kLabelWidth = 8;

Look look_of(const Screen& screen, int row, int column) {
  if (row == kRows && screen.labels_shown()) {
    const int key = (column - 1) / kLabelWidth + 1;
    const int within = (column - 1) % kLabelWidth;
    if (within == 0) return {static_cast<unsigned char>('0' + key % 10), false};
    return {' ', within < kLabelWidth - 1};
  }
  return {screen.cell(row, column), false};
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

std::string_view look_sequence(CursorLook look) {
  switch (look) {
    case CursorLook::hidden: return "\x1b[?25l";
    case CursorLook::underline: return "\x1b[3 q\x1b[?25h";
    case CursorLook::block: return "\x1b[1 q\x1b[?25h";
  }
  return "";
}

// Unchanged cells up to this many between two changed ones are sent again: cheaper than a move.
constexpr int kRewriteGap = 4;

std::string draw(const Screen& shown, const Screen& wanted, TerminalSize size, bool first) {
  std::string out;
  const int rows = std::min(size.rows, kRows);
  const int columns = std::min(size.columns, kColumns);
  const bool cursor_was_visible = !first && shown.cursor_look() != CursorLook::hidden;
  bool hid_cursor = false;
  bool reverse = false;
  int at_row = 0;  // where the terminal's cursor is; 0 when not known
  int at_column = 0;

  auto send = [&](int row, int column) {
    const Look look = look_of(wanted, row, column);
    if (look.reverse != reverse) {
      out += look.reverse ? "\x1b[7m" : "\x1b[27m";
      reverse = look.reverse;
    }
    out += glyph_of(look.byte);
    // In the last column the terminal holds a pending wrap; the next cell needs a move.
    at_column = column < size.columns ? column + 1 : 0;
  };

  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Look want = look_of(wanted, row, column);
      // The first frame starts from a cleared terminal: its blanks are there already.
      const Look was = first ? Look{' ', false} : look_of(shown, row, column);
      if (want == was) continue;
      if (cursor_was_visible && !hid_cursor) {
        out += look_sequence(CursorLook::hidden);
        hid_cursor = true;
      }
      if (at_row == row && at_column != 0 && at_column < column &&
          column - at_column <= kRewriteGap) {
        for (int between = at_column; between < column; ++between) send(row, between);
      } else if (at_row != row || at_column != column) {
        move_to(out, row, column);
        at_row = row;
      }
      send(row, column);
    }
  }
  if (reverse) out += "\x1b[27m";
  if (!first && wanted.bell_count() != shown.bell_count()) out += '\a';

  const CursorLook look = wanted.cursor_look();
  if (look != CursorLook::hidden) {
    const int row = std::min(wanted.row(), rows);
    const int column = std::min({wanted.column(), kColumns, size.columns});
    if (at_row != row || at_column != column) move_to(out, std::max(row, 1), std::max(column, 1));
  }
  if (look == CursorLook::hidden) {
    if (!hid_cursor && (first || cursor_was_visible)) out += look_sequence(look);
  } else if (first || hid_cursor || look != shown.cursor_look()) {
    out += look_sequence(look);
  }
  return out;
}

}  // namespace

std::string render(const Screen& shown, const Screen& wanted, TerminalSize size) {
  return draw(shown, wanted, size, false);
}

std::string render_first(const Screen& wanted, TerminalSize size) {
  return "\x1b[0m\x1b[H\x1b[2J" + draw(Screen(), wanted, size, true);
}

std::string render_leave(const Screen& shown, TerminalSize size) {
  // The label line belongs to the prompt, not to what the tool showed: it goes at the end and
  // counts as blank, so the shell's prompt comes below the tool's lowest row, at the lowest on
  // row 25. A line end below row 25 would scroll the tool's rows off the top of the terminal.
  const bool labels = shown.labels_shown();
  const int last_row = labels ? kTextRows : kRows;
  int below = shown.column() > 1 ? shown.row() + 1 : shown.row();
  for (int row = last_row; row >= 1 && row >= below; --row) {
    bool blank = true;
    for (int column = 1; column <= kColumns && blank; ++column) {
      const unsigned char byte = look_of(shown, row, column).byte;
      blank = byte == ' ' || byte == 0x00 || byte == 0xFF;
    }
    if (!blank) {
      below = row + 1;
      break;
    }
  }
  below = std::min({below, last_row + 1, std::min(size.rows, kRows) + 1});
  std::string out = "\x1b[0m";
  if (labels && size.rows >= kRows) {
    move_to(out, kRows, 1);
    out += "\x1b[2K";
  }
  if (below >= 2) {
    move_to(out, below - 1, 1);
    out += "\r\n";
  } else {
    move_to(out, 1, 1);
  }
  out += "\x1b[0 q\x1b[?25h";
  return out;
}
