// The renderer judged by a real terminal emulator: what libvterm shows after the rendered bytes
// is the screen model, cell by cell, with its cursor, its bells and the label line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render.h"
#include "screen.h"
#include "text.h"
#include "vterm_view.h"

namespace {

// A screen whose cells hold every byte many times over, in every column and on every row.
Screen every_byte_everywhere(int shift) {
  Screen screen;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      screen.locate(row, column);
      screen.put_glyph(static_cast<unsigned char>((row * kColumns + column * 7 + shift) % 256));
    }
  }
  screen.locate(kRows, kColumns);
  return screen;
}

TEST(RenderOnATerminal, EveryGlyphInEveryPlace) {
  for (const TerminalSize size : {TerminalSize{}, TerminalSize{10, 20}, TerminalSize{25, 79},
                                  TerminalSize{24, 80}, TerminalSize{30, 100}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    VtermView terminal(size);
    Screen shown = every_byte_everywhere(0);
    terminal.write(render_first(shown, size));
    ASSERT_EQ(differences(terminal, shown), "");
    // Frame after frame, every cell changing, the cursor shown and hidden, the label line.
    for (int shift = 1; shift <= 4; ++shift) {
      Screen wanted = every_byte_everywhere(shift * 37);
      if (shift % 2 == 1) wanted.toggle_labels();
      wanted.set_cursor_look(shift == 3 ? CursorLook::hidden
                             : shift == 4 ? CursorLook::block
                                          : CursorLook::underline);
      wanted.locate(shift * 6, shift * 19);
      if (shift == 2) {  // a glyph in column 80: a wrap pending
        wanted.locate(12, kColumns);
        wanted.put_glyph('w');
      }
      terminal.write(render(shown, wanted, size));
      ASSERT_EQ(differences(terminal, wanted), "") << "frame " << shift;
      shown = wanted;
    }
    EXPECT_EQ(terminal.bells(), 0);
  }
}

// Every byte of the control table, shown between glyphs from the places where its effect
// changes: the first and last column, a pending wrap, the last text row and row 25.
TEST(RenderOnATerminal, ControlBytesFromEveryEdge) {
  struct Place {
    int row;
    int column;
    bool wrap_pending;
  };
  const Place places[] = {{1, 1, false},  {1, 80, false}, {1, 80, true},   {2, 1, false},
                          {12, 40, false}, {23, 80, false}, {24, 1, false}, {24, 80, true},
                          {25, 1, false}, {25, 80, false}, {25, 80, true}};
  for (int byte : {0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F}) {
    for (const Place& place : places) {
      for (const bool labels : {false, true}) {
        SCOPED_TRACE(printable(std::string(1, static_cast<char>(byte))) + " at " +
                     std::to_string(place.row) + "," + std::to_string(place.column) +
                     (place.wrap_pending ? " wrap pending" : "") + (labels ? " labels" : ""));
        Screen shown;
        for (int row = 1; row <= kRows; ++row) {
          shown.locate(row, 1);
          shown.show("row " + std::to_string(row) + " \x01\xb0\xdb", true, false);
        }
        if (labels) shown.toggle_labels();
        shown.set_cursor_look(CursorLook::underline);
        shown.locate(place.row, place.column);
        if (place.wrap_pending) shown.put_glyph('z');
        VtermView terminal;
        terminal.write(render_first(shown));
        ASSERT_EQ(differences(terminal, shown), "");

        Screen wanted = shown;
        wanted.show(std::string("ab") + static_cast<char>(byte) + "cd", false, false);
        terminal.write(render(shown, wanted));
        EXPECT_EQ(differences(terminal, wanted), "");
        EXPECT_EQ(terminal.bells(), byte == 0x07 ? 1 : 0);

        // The failure report's bytes scroll row 25 too.
        Screen reported = wanted;
        reported.report(std::string("Fout\r\n") + static_cast<char>(byte) + "\r\n");
        terminal.write(render(wanted, reported));
        EXPECT_EQ(differences(terminal, reported), "");
      }
    }
  }
}

// Handing the terminal back: the cells stay, the label line goes, the cursor is visible in
// column 1 below what the tool showed, in the terminal's own shape.
TEST(RenderOnATerminal, LeaveKeepsWhatWasShown) {
  for (const bool labels : {false, true}) {
    for (const int last_row : {0, 3, 23, 24}) {
      SCOPED_TRACE(std::to_string(last_row) + (labels ? " labels" : ""));
      Screen shown;
      for (int row = 1; row <= last_row; ++row) {
        shown.locate(row, 1);
        shown.show("line " + std::to_string(row), false, false);
      }
      if (labels) shown.toggle_labels();
      shown.locate(std::max(last_row, 1), 3);
      VtermView terminal;
      terminal.write(render_first(shown));
      terminal.write(render_leave(shown));
      Screen left = shown;
      if (labels) left.toggle_labels();  // erased: row 25 holds the blanks the model holds
      left.set_cursor_look(CursorLook::block);  // the terminal's own shape, libvterm's block
      left.locate(std::min(std::max(last_row, 1) + 1, kRows), 1);
      EXPECT_EQ(differences(terminal, left), "");
    }
  }
}

}  // namespace
