// The screen and keyboard operations the tools call.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "display.h"
#include "stream_display.h"
#include "text.h"

namespace console_detail {
/// The console's display while it is a display for a stream, null otherwise: the inline steps
/// below go to it straight. Kept by use_console.
inline constinit StreamDisplay* g_stream = nullptr;

// The operations through the display, for every other display.
void show_checked(std::string_view text, bool fit, bool line_end);
void clear_screen_checked();
void tick_checked();
}  // namespace console_detail

/// Picks terminal or stream for standard input and output, and hands the run's end what it
/// does on them.
void start_console();

/// Every row blank; cursor to row 1, column 1.
inline void clear_screen() {
  // A stream has no screen to clear.
  if (console_detail::g_stream) return;
  console_detail::clear_screen_checked();
}

/// Cursor to the cell; row outside 1 to 25 or column outside 1 to 80 is error 5.
void locate(int row, int column, Site site = Site::current());

/// The text, with the fit rule: a line end first when it is longer than the columns left.
inline void show_text(std::string_view text) {
  if (StreamDisplay* const stream = console_detail::g_stream) {
    stream->show(text, true, false);
  } else {
    console_detail::show_checked(text, true, false);
  }
}

/// The same, then a line end.
inline void show_line(std::string_view text) {
  if (StreamDisplay* const stream = console_detail::g_stream) {
    stream->show(text, true, true);
  } else {
    console_detail::show_checked(text, true, true);
  }
}

/// The number text (sign or blank, digits, blank), then a line end.
inline void show_number_line(int number) {
  if (StreamDisplay* const stream = console_detail::g_stream) {
    stream->show_number_line(number);
  } else {
    console_detail::show_checked(number_text(number), true, true);
  }
}

/// Writes the prompt, reads one edited line, gives its value; a refused line is asked again.
Text prompt_line(std::string_view prompt, Site site = Site::current());

/// The same, answered by `answer` when there is one (INPUT on the command line): the prompt and
/// the answer are shown as if it were typed and ended by Enter, no key is read, and the answer
/// is the value as it stands, since the shell has done the quoting.
Text prompt_line(std::string_view prompt, const std::optional<Text>& answer,
                 Site site = Site::current());

/// The display and keyboard in use (the stream forms until start_console picks).
Display& display();
KeySource& keyboard();
bool input_is_terminal();
bool output_is_terminal();

/// Lets the display send what it holds when its time has come; called from long loops.
inline void console_tick() {
  // The ticks of a display for a stream are counted here; it reads the clock at every 16th.
  StreamDisplay* const stream = console_detail::g_stream;
  if (stream && !stream->tick_reads_clock()) return;
  console_detail::tick_checked();
}

/// Replaces the display and keyboard, for tests.
void use_console(std::unique_ptr<Display> screen, std::unique_ptr<KeySource> keys,
                 bool keys_on_terminal, bool screen_on_terminal);
