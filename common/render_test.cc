// The renderer by the bytes it sends for small changes of the model.
#include "render.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "text.h"

namespace {

using namespace std::string_literals;

// Small Screen models are rendered to strings and compared with the exact bytes expected, so no
// terminal takes part. The helper starts from a blank screen and puts each byte as a glyph, which
// leaves the cursor hidden and just after the text. The tests then cover changed cells, the bell,
// cursor and label line, control bytes held in cells, and the first and last output of a run.
Screen with(int row, int column, std::string_view bytes) {
  Screen screen;
  screen.locate(row, column);
  for (char c : bytes) screen.put_glyph(static_cast<unsigned char>(c));
  return screen;
}

TEST(Render, ChangedCells) {
  // Gaps are counted from where the terminal's cursor stands. In "A  B" it waits in column 2 and B
  // is in column 4, so two blanks are sent again; with ten blanks B is in column 12, more than
  // four away, and a move is sent. The s suffix on the NUL case keeps the bytes after the NUL,
  // where a plain literal would end.
  struct Case {
    std::string name;
    Screen wanted;
    std::string bytes;
    TerminalSize size = {};
  } cases[] = {
      {"one cell", with(1, 1, "A"), "\x1b[1;1HA"},
      {"an ESC byte is its glyph", with(3, 5, "\x1b[2J"), "\x1b[3;5H←[2J"},
      {"NUL, DEL, 0xB0 and 0xFF", with(2, 1, "x\0\x7f\xb0\xff"s), "\x1b[2;1Hx ⌂░\u00A0"},
      {"a short gap is sent again", with(1, 1, "A  B"), "\x1b[1;1HA  B"},
      {"a long gap is a move", with(1, 1, "A" + std::string(10, ' ') + "B"),
       "\x1b[1;1HA\x1b[1;12HB"},
      {"after the last column a move", with(1, 79, "abc"), "\x1b[1;79Hab\x1b[2;1Hc"},
      {"a small terminal shows what fits", with(2, 19, "abc"), "\x1b[2;19Hab", {10, 20}},
      {"rows below a small terminal are left out", with(12, 1, "abc"), "", {10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(render(Screen(), c.wanted, c.size)), printable(c.bytes));
  }
}

TEST(Render, BellCursorAndLabels) {
  // Two beeps give one bell, because the renderer only asks whether the counts differ.
  Screen beeped;
  beeped.beep();
  beeped.beep();
  Screen awaiting;
  // The renderer starts each frame without knowing where the terminal's cursor is, so a visible
  // cursor is placed again even when only its look changes.
  awaiting.locate(2, 3);
  awaiting.set_cursor_look(CursorLook::underline);
  Screen inserting = awaiting;
  inserting.set_cursor_look(CursorLook::block);
  // Each label takes eight columns: a digit, six reversed blanks and a plain one. The plain one is
  // unchanged and is sent only as a gap before the next digit, so none follows the tenth label,
  // whose digit is 0.
  Screen labelled;
  labelled.toggle_labels();
  struct Case {
    std::string name;
    Screen shown;
    Screen wanted;
    std::string bytes;
  } cases[] = {
      {"beeps since the last frame ring once", Screen(), beeped, "\a"},
      {"no change, nothing sent", beeped, beeped, ""},
      {"a key awaited", Screen(), awaiting, "\x1b[2;3H\x1b[3 q\x1b[?25h"},
      {"insert mode", awaiting, inserting, "\x1b[2;3H\x1b[1 q\x1b[?25h"},
      {"the cursor hides while cells change", awaiting, with(1, 1, "A"),
       "\x1b[?25l\x1b[1;1HA"},
      {"label line", Screen(), labelled,
       "\x1b[25;1H1\x1b[7m      \x1b[27m 2\x1b[7m      \x1b[27m 3\x1b[7m      \x1b[27m 4"
       "\x1b[7m      \x1b[27m 5\x1b[7m      \x1b[27m 6\x1b[7m      \x1b[27m 7\x1b[7m      "
       "\x1b[27m 8\x1b[7m      \x1b[27m 9\x1b[7m      \x1b[27m 0\x1b[7m      \x1b[27m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(render(c.shown, c.wanted)), printable(c.bytes));
  }
}

// Whatever the cells hold, the only control bytes sent start the renderer's own sequences.
TEST(Render, NoCellReachesTheTerminalAsAControl) {
  Screen every_byte;
  // The 256 bytes fill three rows and 16 cells of the fourth, clear of the label line on row 25.
  for (int byte = 0; byte < 256; ++byte) every_byte.put_glyph(static_cast<unsigned char>(byte));
  every_byte.toggle_labels();
  const std::string bytes = render_first(every_byte);
  // The space in the last set is for cursor shape sequences such as "ESC[3 q". A raw ESC cell
  // would not match, since byte 0x1C follows it, and would fail the check below.
  const std::string cells = std::regex_replace(bytes, std::regex("\x1b\\[[0-9;?]*[ A-Za-z]+"), "");
  for (char c : cells) {
    // Bytes of UTF-8 glyphs are 0x80 or more and would be negative in a signed char.
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << printable(cells);
  }
  // The glyphs must be there as well, or dropping the control bytes would pass.
  EXPECT_NE(cells.find("☺☻♥"), std::string::npos);
  EXPECT_NE(cells.find("←∟↔▲▼ !\"#"), std::string::npos);
}

TEST(Render, FirstFrameAndLeave) {
  Screen shown = with(1, 1, "Verwerking");
  shown.locate(1, 25);
  shown.show(" 7 ", true, true);
  shown.locate(5, 1);
  shown.show("below", false, false);
  // The cursor goes back above the text in row 5, so the last row must be found from the cells.
  shown.locate(2, 1);
  Screen labelled = shown;
  labelled.toggle_labels();
  // With row 24 in use the line end lands on row 25, the erased label line, and nothing scrolls.
  Screen full_and_labelled = labelled;
  full_and_labelled.locate(24, 1);
  full_and_labelled.show("row 24", false, false);
  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"first frame clears, draws, hides the cursor", render_first(with(1, 1, "ab")),
       "\x1b[0m\x1b[H\x1b[2J\x1b[1;1Hab\x1b[?25l"},
      {"leave below the lowest row shown", render_leave(shown),
       "\x1b[0m\x1b[5;1H\r\n\x1b[0 q\x1b[?25h"},
      {"leave below the cursor", render_leave(with(3, 1, "ab")),
       "\x1b[0m\x1b[3;1H\r\n\x1b[0 q\x1b[?25h"},
      {"leave on an empty screen", render_leave(Screen()), "\x1b[0m\x1b[1;1H\x1b[0 q\x1b[?25h"},
      {"leave on a small terminal", render_leave(shown, {3, 80}),
       "\x1b[0m\x1b[3;1H\r\n\x1b[0 q\x1b[?25h"},
      // The label line goes, and no line end below row 25 scrolls the tool's rows away.
      {"leave with the label line shown", render_leave(labelled),
       "\x1b[0m\x1b[25;1H\x1b[2K\x1b[5;1H\r\n\x1b[0 q\x1b[?25h"},
      {"leave with rows 1 to 24 used and the label line shown", render_leave(full_and_labelled),
       "\x1b[0m\x1b[25;1H\x1b[2K\x1b[24;1H\r\n\x1b[0 q\x1b[?25h"},
      {"leave with the label line on a taller terminal", render_leave(labelled, {30, 80}),
       "\x1b[0m\x1b[25;1H\x1b[2K\x1b[5;1H\r\n\x1b[0 q\x1b[?25h"},
      {"leave with the label line below a small terminal", render_leave(labelled, {3, 80}),
       "\x1b[0m\x1b[3;1H\r\n\x1b[0 q\x1b[?25h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.bytes), printable(c.expected));
  }
}

}  // namespace
