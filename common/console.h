// The screen and keyboard operations the tools call.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "display.h"
#include "held_screen_bytes.h"
#include "text.h"

namespace console_detail {
/// The held bytes of the console's display while it is a display for a stream, null otherwise:
/// the inline steps below put a plain text that fits straight into them. Kept by use_console.
inline constinit HeldScreenBytes* g_stream_held = nullptr;

/// The number text of show_number_line, kept from the last call: a counter is shown for every
/// record and changes far less often.
struct NumberText {
  int number = 0;
  char bytes[16] = {' ', '0', ' '};
  std::size_t size = 3;
};
inline constinit NumberText g_number_text;

void set_number_text(int number);
// The operations through the display, for every text the inline steps do not take.
void show_checked(std::string_view text, bool fit, bool line_end);
void clear_screen_checked();
void tick_checked();
}  // namespace console_detail

/// Sets the module name for the failure report and picks terminal or stream for standard
/// input and output. Called first by every tool.
void start_tool(std::string_view module_name);

/// Every row blank; cursor to row 1, column 1.
inline void clear_screen() {
  // A stream has no screen to clear.
  if (console_detail::g_stream_held) return;
  console_detail::clear_screen_checked();
}

/// Cursor to the cell; row outside 1 to 25 or column outside 1 to 80 is error 5.
void locate(int row, int column, Site site = Site::current());

namespace console_detail {
// show_text and show_line: put straight into a stream display's held bytes when it takes the
// text whole, else shown through the display.
inline void show_fitted(std::string_view text, bool line_end) {
  HeldScreenBytes* const held = g_stream_held;
  if (held && held->takes_whole(text, true)) {
    held->append_whole(text, line_end);
    return;
  }
  show_checked(text, true, line_end);
}
}  // namespace console_detail

inline void show_text(std::string_view text) { console_detail::show_fitted(text, false); }
inline void show_line(std::string_view text) { console_detail::show_fitted(text, true); }

/// The number text (sign or blank, digits, blank), then a line end.
inline void show_number_line(int number) {
  console_detail::NumberText& shown = console_detail::g_number_text;
  if (number != shown.number) console_detail::set_number_text(number);
  const std::string_view text(shown.bytes, shown.size);
  // A number text holds no byte that moves the column its own way.
  HeldScreenBytes* const held = console_detail::g_stream_held;
  if (held && held->count != 0 && text.size() + 2 < HeldScreenBytes::kMax - held->count &&
      !held->breaks_first(text, true)) {
    held->append_short(shown.bytes, shown.size, true);
    return;
  }
  console_detail::show_checked(text, true, true);
}

/// Writes the prompt, reads one edited line, gives its value; a refused line is asked again.
Text prompt_line(std::string_view prompt, Site site = Site::current());

/// The same, answered by `answer` when there is one (INPUT on the command line): the prompt and
/// the answer are shown as if it were typed and ended by Enter, no key is read, and the answer
/// is the value as it stands, since the shell has done the quoting.
Text prompt_line(std::string_view prompt, const std::optional<Text>& answer,
                 Site site = Site::current());

/// The display and keyboard in use (the stream forms until start_tool picks).
Display& display();
KeySource& keyboard();
bool input_is_terminal();
bool output_is_terminal();

/// Lets the display send what it holds when its time has come; called from long loops.
inline void console_tick() {
  // The ticks of a display for a stream are counted here; it reads the clock at every 16th.
  HeldScreenBytes* const held = console_detail::g_stream_held;
  if (held && !held->tick_reads_clock()) return;
  console_detail::tick_checked();
}

/// Replaces the display and keyboard, for tests.
void use_console(std::unique_ptr<Display> screen, std::unique_ptr<KeySource> keys,
                 bool keys_on_terminal, bool screen_on_terminal);
