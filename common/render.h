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

/// Bytes that take a terminal from showing `shown` to showing `wanted`: only the cells that
/// differ, a bell when beeps were given, the cursor when it is visible.
std::string render(const Screen& shown, const Screen& wanted, TerminalSize size = {});

/// The first frame: the terminal cleared, then all of `wanted`, cursor look included.
std::string render_first(const Screen& wanted, TerminalSize size = {});

/// Bytes that hand the terminal back: plain colours, the terminal's own cursor shape, the
/// cursor visible at column 1 below everything the model shows, so a shell prompt comes below.
/// The label line is erased, and the shell's prompt may take its place; nothing scrolls then.
std::string render_leave(const Screen& shown, TerminalSize size = {});
