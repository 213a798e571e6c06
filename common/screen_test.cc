// The screen model cell by cell: glyphs, control bytes, the fit rule, scrolling, the prompt's line.
#include "screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// One call of Screen::show. The defaults are the common form, fit rule on and no line end, so a
// case that needs no more gives the text alone.
struct Show {
  std::string text;
  bool fit = true;
  bool line_end = false;
};

// Row and column count from 1. Column 81 is a real cursor value: a byte has filled column 80 and
// the wrap to the next row is still pending.
struct Place {
  int row;
  int column;
  friend bool operator==(const Place&, const Place&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Place.
// Without it a failed comparison prints the raw bytes of the struct.
void PrintTo(const Place& place, std::ostream* out) {
  *out << "row " << place.row << ", column " << place.column;
}

std::string trimmed(std::string row) {
  // In a row of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // row is erased. For "ab  " it gives 1, and the erase starts at 2.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// The rows a case names, trailing blanks left off; every other row must be blank.
void expect_rows(const Screen& screen, const std::map<int, std::string>& rows) {
  // The walk covers the whole screen, row 25 included, so a byte that lands on a row the case did
  // not name fails the test.
  for (int row = 1; row <= kRows; ++row) {
    const auto named = rows.find(row);
    SCOPED_TRACE("row " + std::to_string(row));
    // Only the screen's side is trimmed. A case must name its row without trailing blanks, so the
    // number text " 42 " is expected as " 42".
    EXPECT_EQ(printable(trimmed(screen.row_text(row))),
              printable(named == rows.end() ? "" : named->second));
  }
}

std::string fill(int count, char from = 'a') {
  std::string text;
  // The letters repeat after 26, so a lost, doubled or shifted byte shows in the comparison.
  // fill(80) ends in "b", since 79 % 26 is 1.
  for (int i = 0; i < count; ++i) text += static_cast<char>(from + i % 26);
  return text;
}

// Each case runs on a fresh screen. In the column 79 case " 42 " needs four columns and only two
// are left, so the fit rule writes a line end first; the text goes to row 2 and its own line end
// leaves the cursor at row 3, column 1. Tabs from columns 1 and 8 both stop at column 9, so the
// glyph behind them leaves the cursor in column 10.
TEST(Screen, OutputAndControlBytes) {
  struct Case {
    std::string name;
    Place start;
    std::vector<Show> shows;
    std::map<int, std::string> rows;
    Place cursor;
    int beeps = 0;
  } cases[] = {
      {"counter behind its label", {1, 1},
       {{"Verwerking van record : "}, {" 0 ", true, true}},
       {{1, "Verwerking van record :  0"}}, {2, 1}},
      {"number text in column 79 goes to the next row", {1, 79},
       {{" 42 ", true, true}}, {{2, " 42"}}, {3, 1}},
      {"80 bytes by show_line make no empty row", {1, 1},
       {{fill(80), true, true}, {"x"}}, {{1, fill(80)}, {2, "x"}}, {2, 2}},
      {"100 bytes from column 1 wrap with no line end first", {1, 1},
       {{fill(100)}}, {{1, fill(80)}, {2, fill(100).substr(80)}}, {2, 21}},
      {"a byte in column 80 leaves the wrap pending", {3, 80},
       {{"z"}}, {{3, std::string(79, ' ') + "z"}}, {3, 81}},
      {"the fit rule at a pending wrap", {1, 80}, {{"z"}, {"y"}},
       {{1, std::string(79, ' ') + "z"}, {2, "y"}}, {2, 2}},
      {"an empty text makes no line end", {1, 79}, {{""}}, {}, {1, 79}},
      {"no fit for the prompt", {1, 70}, {{fill(15), false}},
       {{1, std::string(69, ' ') + fill(11)}, {2, fill(15).substr(11)}}, {2, 5}},
      {"tab from column 1", {1, 1}, {{"\tx"}}, {{1, "        x"}}, {1, 10}},
      {"tab from column 8", {1, 8}, {{"\ty"}}, {{1, "        y"}}, {1, 10}},
      {"tab to column 81", {1, 73}, {{"\t", false}}, {}, {1, 81}},
      {"CR and LF are new lines", {1, 5}, {{"a\rb\nc"}}, {{1, "    a"}, {2, "b"}, {3, "c"}}, {3, 2}},
      {"bell", {1, 1}, {{"a\ab"}}, {{1, "ab"}}, {1, 3}, 1},
      {"0x0B goes home", {5, 5}, {{"a\x0b" "b"}}, {{1, "b"}, {5, "    a"}}, {1, 2}},
      {"0x0C clears", {5, 5}, {{"a\x0c" "b"}}, {{1, "b"}}, {1, 2}},
      {"0x1C right, and from column 80 down", {1, 79}, {{"\x1c\x1cx", false}}, {{2, "x"}}, {2, 2}},
      {"0x1C on row 24 stays in column 80", {24, 80}, {{"\x1c", false}}, {}, {24, 80}},
      {"0x1D from column 1 up to column 80", {2, 1}, {{"\x1dx", false}},
       {{1, std::string(79, ' ') + "x"}}, {1, 81}},
      {"0x1D on row 1 stays", {1, 1}, {{"\x1d", false}}, {}, {1, 1}},
      {"0x1E and 0x1F", {1, 3}, {{"\x1e\x1f\x1f\x1ex", false}}, {{2, "  x"}}, {2, 4}},
      {"0x1F stops on row 24", {24, 1}, {{"\x1fx", false}}, {{24, "x"}}, {24, 2}},
      {"other control bytes are glyphs", {1, 1}, {{"\x1b[2J\x08\x7f\x1a"s}},
       {{1, "\x1b[2J\x08\x7f\x1a"}}, {1, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // The start is held to column 80 at most. A case that needs a pending wrap gets there by its
    // shows, as "z" in column 80 does before "y".
    screen.locate(c.start.row, std::min(c.start.column, kColumns));
    // The shows share one screen, so each starts from the cursor the one before left. That is how
    // "x" proves that 80 bytes and a line end move down one row, not two.
    for (const Show& show : c.shows) screen.show(show.text, show.fit, show.line_end);
    expect_rows(screen, c.rows);
    EXPECT_EQ((Place{screen.row(), screen.column()}), c.cursor);
    EXPECT_EQ(screen.bell_count(), c.beeps);
  }
}

// "row 1" to "row 3" on the first three rows and "bottom" on row 25.
Screen rows_1_to_3_and_bottom() {
  Screen screen;
  for (int row = 1; row <= 3; ++row) {
    screen.locate(row, 1);
    screen.show("row " + std::to_string(row), true, false);
  }
  // "bottom" takes columns 1 to 6, which is why the case that adds "!" to it starts in column 7.
  screen.locate(25, 1);
  // No line end here: on row 25 it would scroll the text area, and the tests count scrolls from a
  // screen that has made none.
  screen.show("bottom", true, false);
  return screen;
}

// Every case scrolls rows 1 to 24 exactly once. With "xyz" from row 24, column 79, "x" and "y"
// fill the row and "z" wraps: the scroll takes "xy" to row 23, and "z" stands in column 1 of row
// 24.
TEST(Screen, TextAreaScrollsAndRow25Stays) {
  struct Case {
    std::string name;
    Place start;
    Show show;
    std::map<int, std::string> rows;
    Place cursor;
  } cases[] = {
      {"show_line on row 24", {24, 1}, {"last", true, true},
       {{1, "row 2"}, {2, "row 3"}, {23, "last"}, {25, "bottom"}}, {24, 1}},
      {"a wrap below row 24", {24, 79}, {"xyz", false},
       {{1, "row 2"}, {2, "row 3"}, {23, std::string(78, ' ') + "xy"}, {24, "z"}, {25, "bottom"}},
       {24, 2}},
      {"a wrap from row 25", {25, 80}, {"xy", false},
       {{1, "row 2"}, {2, "row 3"}, {24, "y"}, {25, "bottom" + std::string(73, ' ') + "x"}},
       {24, 2}},
      {"a line end on row 25", {25, 7}, {"!", true, true},
       {{1, "row 2"}, {2, "row 3"}, {25, "bottom!"}}, {24, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = rows_1_to_3_and_bottom();
    screen.locate(c.start.row, c.start.column);
    screen.show(c.show.text, c.show.fit, c.show.line_end);
    expect_rows(screen, c.rows);
    EXPECT_EQ((Place{screen.row(), screen.column()}), c.cursor);
    EXPECT_EQ(screen.scroll_count(), 1);
  }
}

// The report, "*Break*" and the wait's text go to the screen as to a terminal: every row
// scrolls, row 25 too, unless the label line stands there.
TEST(Screen, Report) {
  // In a report CR LF together make one new line, while show takes each of the two as a new line.
  // In the label case both line feeds come on row 24, so both scroll: "row 3" ends on row 1 and
  // the message on row 23.
  struct Case {
    std::string name;
    Place start;
    bool labels;
    std::string bytes;
    std::map<int, std::string> rows;
    Place cursor;
    int scrolls;
  } cases[] = {
      {"CR and LF only move the cursor", {3, 19}, false, "*Break*\r\nHit any key\r\n",
       {{1, "row 1"}, {2, "row 2"}, {3, "row 3" + std::string(13, ' ') + "*Break*"},
        {4, "Hit any key"}, {25, "bottom"}},
       {5, 1}, 0},
      {"an LF on row 24 goes to row 25", {24, 1}, false, "\r\nFile not found",
       {{1, "row 1"}, {2, "row 2"}, {3, "row 3"}, {25, "File not found"}}, {25, 15}, 0},
      {"an LF on row 25 scrolls every row", {24, 1}, false, "\r\nFile not found\r\n",
       {{1, "row 2"}, {2, "row 3"}, {24, "File not found"}}, {25, 1}, 1},
      {"the wait's text on row 25", {24, 1}, false, "*Break*\r\nHit any key",
       {{1, "row 1"}, {2, "row 2"}, {3, "row 3"}, {24, "*Break*"}, {25, "Hit any key"}},
       {25, 12}, 0},
      {"a wrap on row 25 scrolls every row", {25, 79}, false, "xyz",
       {{1, "row 2"}, {2, "row 3"}, {24, "bottom" + std::string(72, ' ') + "xy"}, {25, "z"}},
       {25, 2}, 1},
      {"under the label line rows 1 to 24 scroll", {24, 1}, true, "\r\nFile not found\r\n",
       {{1, "row 3"}, {23, "File not found"}, {25, "bottom"}}, {24, 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = rows_1_to_3_and_bottom();
    // The label line leaves the cells of row 25 as they were; the case still expects "bottom"
    // there.
    if (c.labels) screen.toggle_labels();
    screen.locate(c.start.row, c.start.column);
    screen.report(c.bytes);
    expect_rows(screen, c.rows);
    EXPECT_EQ((Place{screen.row(), screen.column()}), c.cursor);
    EXPECT_EQ(screen.scroll_count(), c.scrolls);
  }
}

// The prompt's line: each step shows the line with the edit place, the last one ends it.
TEST(Screen, PromptLine) {
  struct Step {
    std::string line;
    // Counts bytes from 0, so the line's length means behind its last byte. Behind "P:" the line
    // starts in column 3, and place 1 puts the cursor in column 4.
    int edit_place;
  };
  enum class End { none, enter, brk };
  // In the row 24 case 78 bytes fit behind "P:" and 22 wrap, so the screen scrolls and the line
  // now starts on row 23. The second step proves that the kept start moved along: place 5 is
  // column 8 of row 23.
  struct Case {
    std::string name;
    Place prompt_at;
    std::vector<Step> steps;
    End end;
    std::map<int, std::string> rows;
    Place cursor;
  } cases[] = {
      {"cursor at the edit place", {1, 1}, {{"abc", 1}}, End::none, {{1, "P:abc"}}, {1, 4}},
      {"a shorter line leaves no old bytes", {1, 1}, {{"abcdef", 6}, {"ab", 2}}, End::none,
       {{1, "P:ab"}}, {1, 5}},
      {"wraps at column 80", {1, 1}, {{fill(90), 90}}, End::none,
       {{1, "P:" + fill(78)}, {2, fill(90).substr(78)}}, {2, 13}},
      {"the end of a full row puts the cursor on the next", {1, 1}, {{fill(78), 78}}, End::none,
       {{1, "P:" + fill(78)}}, {2, 1}},
      {"Enter behind a full row makes no empty row", {1, 1}, {{fill(78), 78}}, End::enter,
       {{1, "P:" + fill(78)}}, {2, 1}},
      {"Enter with the edit place inside the line", {3, 1}, {{"abc", 0}}, End::enter,
       {{3, "P:abc"}}, {4, 1}},
      {"Enter on an empty line", {3, 1}, {{"", 0}}, End::enter, {{3, "P:"}}, {4, 1}},
      {"a long line on row 24 scrolls, and the start moves up", {24, 1},
       {{fill(100), 100}, {fill(100), 5}}, End::none,
       {{23, "P:" + fill(78)}, {24, fill(100).substr(78)}}, {23, 8}},
      {"break leaves the cursor behind the line", {2, 1}, {{"abcd", 1}}, End::brk,
       {{2, "P:abcd"}}, {2, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.locate(c.prompt_at.row, c.prompt_at.column);
    // The prompt ends without a line end because edit_begin is given no place: the typed line
    // starts where the cursor stands.
    screen.show("P:", false, false);
    screen.edit_begin();
    EXPECT_EQ(screen.cursor_look(), CursorLook::underline);
    for (const Step& step : c.steps) screen.edit_show(step.line, step.edit_place, false);
    // Both endings take the last line shown, so a case needs at least one step. They work from the
    // end of the line, not the edit place: Enter goes to the row below it, and break on "abcd"
    // stops in column 7.
    if (c.end == End::enter) screen.edit_end(c.steps.back().line);
    if (c.end == End::brk) screen.edit_break(c.steps.back().line);
    expect_rows(screen, c.rows);
    EXPECT_EQ((Place{screen.row(), screen.column()}), c.cursor);
    // Compares two truths: the cursor must be hidden after Enter or break, and must still show
    // while the line is being edited.
    EXPECT_EQ(screen.cursor_look() == CursorLook::hidden, c.end != End::none);
  }
}

// Line and edit place stay the same in both calls, so only the insert flag can change the look;
// the second call shows that the block does not stick.
TEST(Screen, InsertModeCursorIsTaller) {
  Screen screen;
  screen.edit_begin();
  screen.edit_show("a", 0, true);
  EXPECT_EQ(screen.cursor_look(), CursorLook::block);
  screen.edit_show("a", 0, false);
  EXPECT_EQ(screen.cursor_look(), CursorLook::underline);
}

}  // namespace
