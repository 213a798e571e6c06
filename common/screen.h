// The 80x25 screen as bytes in cells, with its cursor; knows nothing of terminals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
/// Rows 1 to 24 scroll; row 25 is reached only through locate, and by the failure report.
inline constexpr int kTextRows = 24;

enum class CursorLook : unsigned char {
  hidden,     // while a tool converts
  underline,  // a key is awaited, overwrite mode
  block,      // a key is awaited, insert mode
};

class Screen {
 public:
  Screen() { clear(); }

  /// Every row blank; cursor to row 1, column 1.
  void clear();
  /// Cursor to the cell; the caller has checked row 1 to 25 and column 1 to 80.
  void locate(int row, int column);
  /// show_text, show_line, show_number_line (fit, line end as asked) and the prompt (no fit).
  void show(std::string_view text, bool fit, bool line_end);
  /// One byte at the cursor through the control table.
  void put(unsigned char byte);
  /// One byte at the cursor as a glyph, whatever its value.
  void put_glyph(unsigned char byte);
  /// Cursor to column 1 of the next row, or the text area up one row from row 24 or 25.
  void new_line();
  /// The failure report's bytes: CR to column 1, LF to the next row, every other byte a glyph.
  /// Every row scrolls, row 25 too, except while the label line stands there.
  void report(std::string_view bytes);
  void beep() { ++bell_count_; }

  /// The prompt's line: begin at the cursor right after the prompt; show it with the cursor
  /// at the edit place; end it at Enter (cursor behind the line, then a line end) or at a
  /// break (cursor behind the line).
  void edit_begin();
  void edit_show(std::string_view line, int edit_place, bool insert_mode);
  void edit_end(std::string_view line);
  void edit_break(std::string_view line);

  unsigned char cell(int row, int column) const { return cells_[index(row, column)]; }
  /// The 80 bytes of a row.
  std::string row_text(int row) const;
  int row() const { return row_; }
  /// 1 to 81; 81 while a wrap is pending (the cursor is then shown in column 80).
  int column() const { return column_; }
  bool wrap_pending() const { return column_ == kColumns + 1; }
  /// Beeps given so far, by the 0x07 byte and by beep().
  int bell_count() const { return bell_count_; }
  /// Times the text area has moved up.
  int scroll_count() const { return scroll_count_; }

  /// The function-key label line stands over row 25 while shown; row 25 keeps its bytes.
  bool labels_shown() const { return labels_shown_; }
  void toggle_labels() { labels_shown_ = !labels_shown_; }

  CursorLook cursor_look() const { return cursor_look_; }
  void set_cursor_look(CursorLook look) { cursor_look_ = look; }

 private:
  static int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  // Rows 1 to last_row up one; last_row becomes blank.
  void scroll_up(int last_row = kTextRows);
  void fit(std::size_t length);
  // The place of byte `offset` of the prompt's line, and the cursor behind the whole line.
  void edit_cursor_to(int offset);
  void edit_cursor_behind(std::string_view line);
  void edit_draw(std::string_view line);

  void mark_row(int row) { used_rows_ |= 1u << row; }

  std::array<unsigned char, kRows * kColumns> cells_{};
  // A bit per row (bit 1 for row 1) that may hold other than blanks: clear() blanks only those,
  // which keeps a redraw of one counter row per line cheap.
  std::uint32_t used_rows_ = ((1u << kRows) - 1) << 1;
  int row_ = 1;
  int column_ = 1;
  int bell_count_ = 0;
  int scroll_count_ = 0;
  bool labels_shown_ = false;
  CursorLook cursor_look_ = CursorLook::hidden;

  // Where the prompt's line starts, as it was at edit_begin, and the scroll count then;
  // each scroll since has moved the start up one row.
  int edit_row_ = 1;
  int edit_column_ = 1;
  int edit_scrolls_ = 0;
  int edit_drawn_ = 0;  // bytes of the line as last drawn, to blank what a shorter line left
};
