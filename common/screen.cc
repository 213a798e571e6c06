// The 80x25 screen model: glyphs, the control bytes, scrolling, the prompt's line.
#include "screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_scan.h"

namespace {

// The bytes that act on the screen instead of showing a glyph.
constexpr std::array<bool, 256> kControls = [] {
  std::array<bool, 256> controls{};
  for (int byte : {0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F}) {
    controls[byte] = true;
  }
  return controls;
}();

// Where the first byte at or after `from` that acts on the screen is, or `limit`. Every such
// byte is below 0x20.
std::size_t next_control(std::string_view text, std::size_t from, std::size_t limit) {
  const char* const end = text.data() + limit;
  for (const char* at = text.data() + from;; ++at) {
    at = first_below(at, end, 0x20);
    if (at == end || kControls[static_cast<unsigned char>(*at)]) {
      return static_cast<std::size_t>(at - text.data());
    }
  }
}

}  // namespace

void Screen::clear() {
  for (std::uint32_t rows = used_rows_; rows != 0; rows &= rows - 1) {
    const int row = std::countr_zero(rows);
    std::fill_n(cells_.data() + index(row, 1), kColumns, ' ');
  }
  used_rows_ = 0;
  row_ = 1;
  column_ = 1;
}

void Screen::locate(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
}

void Screen::scroll_up(int last_row) {
  std::memmove(cells_.data(), cells_.data() + kColumns, (last_row - 1) * kColumns);
  std::fill_n(cells_.data() + (last_row - 1) * kColumns, kColumns, ' ');
  used_rows_ |= ((1u << last_row) - 1) << 1;
  ++scroll_count_;
}

void Screen::new_line() {
  column_ = 1;
  if (row_ >= kTextRows) {
    scroll_up();
    row_ = kTextRows;
  } else {
    ++row_;
  }
}

void Screen::put_glyph(unsigned char byte) {
  if (column_ > kColumns) new_line();
  cells_[index(row_, column_)] = byte;
  mark_row(row_);
  ++column_;
}

void Screen::put(unsigned char byte) {
  // The cursor moves see a pending wrap as the column it is shown in.
  const int shown_column = std::min(column_, kColumns);
  switch (byte) {
    case 0x07:
      beep();
      break;
    case 0x09:
      do {
        put_glyph(' ');
      } while ((column_ - 1) % 8 != 0);
      break;
    case 0x0A:
    case 0x0D:
      new_line();
      break;
    case 0x0B:
      row_ = 1;
      column_ = 1;
      break;
    case 0x0C:
      clear();
      break;
    case 0x1C:
      if (shown_column < kColumns) {
        column_ = shown_column + 1;
      } else if (row_ <= kTextRows - 1) {
        ++row_;
        column_ = 1;
      }
      break;
    case 0x1D:
      if (shown_column > 1) {
        column_ = shown_column - 1;
      } else if (row_ >= 2 && row_ <= kTextRows) {
        --row_;
        column_ = kColumns;
      }
      break;
    case 0x1E:
      if (row_ >= 2 && row_ <= kTextRows) --row_;
      break;
    case 0x1F:
      if (row_ <= kTextRows - 1) ++row_;
      break;
    default:
      put_glyph(byte);
  }
}

void Screen::fit(std::size_t length) {
  const auto columns_left = static_cast<std::size_t>(kColumns + 1 - column_);
  if (length > columns_left && column_ != 1) new_line();
}

void Screen::show(std::string_view text, bool fit_first, bool line_end) {
  if (fit_first && !text.empty()) fit(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (kControls[static_cast<unsigned char>(text[at])] || column_ > kColumns) {
      put(static_cast<unsigned char>(text[at++]));
      continue;
    }
    // A run of glyphs that fits on the cursor's row goes in at once.
    const auto room = static_cast<std::size_t>(kColumns + 1 - column_);
    const std::size_t end = next_control(text, at + 1, std::min(text.size(), at + room));
    std::memcpy(cells_.data() + index(row_, column_), text.data() + at, end - at);
    mark_row(row_);
    column_ += static_cast<int>(end - at);
    at = end;
  }
  if (line_end) new_line();
}

// The report goes to the screen as to a terminal: an LF on the last row scrolls every row, row
// 25 too. While the label line stands in row 25 it keeps its place and the report scrolls rows
// 1 to 24 above it, as the tool's own text does, so that none of the report is hidden under it.
void Screen::report(std::string_view bytes) {
  const int last_row = labels_shown_ ? kTextRows : kRows;
  auto line_feed = [&] {
    if (row_ >= last_row) {
      scroll_up(last_row);
      row_ = last_row;
    } else {
      ++row_;
    }
  };
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      line_feed();
    } else {
      if (column_ > kColumns) {
        column_ = 1;
        line_feed();
      }
      cells_[index(row_, column_)] = byte;
      mark_row(row_);
      ++column_;
    }
  }
}

std::string Screen::row_text(int row) const {
  const auto* start = reinterpret_cast<const char*>(cells_.data() + index(row, 1));
  return std::string(start, kColumns);
}

// The prompt's line is laid out from its start cell, 80 bytes to a row. The start moves up
// one row with every scroll of the text area; a line that runs below row 24 scrolls it.
// A prompt that ends on row 25 keeps its line on that row: what does not fit is not drawn.

void Screen::edit_begin() {
  edit_row_ = row_;
  edit_column_ = column_;
  edit_scrolls_ = scroll_count_;
  edit_drawn_ = 0;
  cursor_look_ = CursorLook::underline;
}

void Screen::edit_draw(std::string_view line) {
  const int length = static_cast<int>(line.size());
  const int drawn = std::max(length, edit_drawn_);
  for (int offset = 0; offset < drawn; ++offset) {
    const int start_row = edit_row_ - (scroll_count_ - edit_scrolls_);
    const int last_row = start_row > kTextRows ? kRows : kTextRows;
    const int place = edit_column_ - 1 + offset;
    int row = start_row + place / kColumns;
    if (offset < length && start_row <= kTextRows) {
      for (; row > kTextRows; --row) scroll_up();
    }
    if (row < 1 || row > last_row) continue;
    const char byte = offset < length ? line[offset] : ' ';
    cells_[index(row, place % kColumns + 1)] = static_cast<unsigned char>(byte);
    mark_row(row);
  }
  edit_drawn_ = length;
}

void Screen::edit_cursor_to(int offset) {
  const int start_row = edit_row_ - (scroll_count_ - edit_scrolls_);
  const int place = edit_column_ - 1 + offset;
  int row = start_row + place / kColumns;
  int column = place % kColumns + 1;
  if (start_row > kTextRows) {
    if (row > kRows) {
      row = kRows;
      column = kColumns;
    }
  } else {
    while (row > kTextRows) {
      scroll_up();
      --row;
    }
  }
  row_ = std::max(row, 1);
  column_ = column;
}

void Screen::edit_cursor_behind(std::string_view line) {
  if (line.empty()) {
    row_ = std::max(edit_row_ - (scroll_count_ - edit_scrolls_), 1);
    column_ = edit_column_;
    return;
  }
  // Behind the last byte, in column 81 when that byte filled a row.
  edit_cursor_to(static_cast<int>(line.size()) - 1);
  ++column_;
}

void Screen::edit_show(std::string_view line, int edit_place, bool insert_mode) {
  edit_draw(line);
  edit_cursor_to(edit_place);
  cursor_look_ = insert_mode ? CursorLook::block : CursorLook::underline;
}

void Screen::edit_end(std::string_view line) {
  edit_draw(line);
  edit_cursor_behind(line);
  new_line();
  cursor_look_ = CursorLook::hidden;
}

void Screen::edit_break(std::string_view line) {
  edit_draw(line);
  edit_cursor_behind(line);
  cursor_look_ = CursorLook::hidden;
}
