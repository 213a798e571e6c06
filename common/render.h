// The screen model to terminal bytes: every cell as its IBM PC glyph in UTF-8, never raw.
#pragma once

#include <string>
#include <string_view>

#include "screen.h"

/// The terminal's size in cells. The model is drawn at its top left; what does not fit is left out.
struct TerminalSize {
  int rows = kRows;
  int columns = kColumns;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

/// The UTF-8 form of the code page 437 glyph of a byte; 0x00 to 0x1F and 0x7F have glyphs too.
std::string_view glyph_of(unsigned char byte);

/// The byte whose glyph is this code point, or -1 when no byte has it.
int byte_of_glyph(char32_t code_point);

/// Bytes that take a terminal from showing `shown` to showing `wanted`: only the cells that
/// differ, a bell when beeps were given, the cursor when it is visible.
std::string render(const Screen& shown, const Screen& wanted, TerminalSize size = {});

/// The first frame: the terminal cleared, then all of `wanted`, cursor look included.
std::string render_first(const Screen& wanted, TerminalSize size = {});

/// Bytes that hand the terminal back: plain colours, the terminal's own cursor shape, the
/// cursor visible at column 1 below everything the model shows, so a shell prompt comes below.
/// The label line is erased, and the shell's prompt may take its place; nothing scrolls then.
std::string render_leave(const Screen& shown, TerminalSize size = {});
