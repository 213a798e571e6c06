// Fuzz target: screen output and report bytes of any kind, rendered between two states, never
// send a cell byte as a control, the model's cursor stays on the grid, and a real terminal
// emulator fed the frames shows the model: every cell's glyph, the cursor, the bell.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render.h"
#include "screen.h"
#include "vterm_view.h"

namespace {

// The renderer's own sequences: ESC [, parameters, intermediates, one final byte.
void check_no_controls(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') std::abort();
      i += 2;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
             static_cast<unsigned char>(bytes[i]) < 0x40) {
        ++i;
      }
      if (i >= bytes.size()) std::abort();
      continue;
    }
    if (byte == '\a' || byte == '\r' || byte == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) std::abort();
  }
}

void check_shows(const VtermView& terminal, const Screen& wanted, const char* frame) {
  const std::string found = differences(terminal, wanted);
  if (found.empty()) return;
  std::fprintf(stderr, "the terminal after the %s frame differs from the model:\n%s", frame,
               found.c_str());
  std::abort();
}

JUDGE_ONLY bool rows_agree(const VtermView& terminal, const Screen& model, int shift) {
  for (int row = 1; row + shift <= std::min(terminal.size().rows, kTextRows); ++row) {
    for (int column = 1; column <= std::min(terminal.size().columns, kColumns); ++column) {
      if (terminal.character(row, column) != wanted_cell(model, row + shift, column).character) {
        return false;
      }
    }
  }
  return true;
}

// Both frames on a terminal of `size`, then the hand-back: the rows 1 to 24 stay as they were
// (moved up one when the line end below the lowest row used scrolled the terminal), and the
// cursor is visible in column 1.
void check_on_terminal(const Screen& before, const Screen& after, TerminalSize size,
                       std::string_view first, std::string_view second, std::string_view leave) {
  // One terminal for every input, reset to the size asked for: a new one each time is slow.
  static VtermView terminal;
  terminal.reset(size);
  terminal.write(first);
  check_shows(terminal, before, "first");
  terminal.write(second);
  check_shows(terminal, after, "second");
  if (terminal.bells() != (after.bell_count() != before.bell_count() ? 1 : 0)) std::abort();
  terminal.write(leave);
  if (!terminal.cursor_visible() || terminal.cursor_column() != 1) std::abort();
  if (!rows_agree(terminal, after, 0) && !rows_agree(terminal, after, 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Screen before;
  Screen after;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t half = size / 2;
  before.show(text.substr(0, half), true, false);
  after = before;
  after.show(text.substr(half), size % 2 == 0, size % 3 == 0);
  if (size % 5 == 0) after.toggle_labels();
  // The failure report's bytes: row 25 too, or rows 1 to 24 under the label line.
  if (size % 7 == 0) after.report(text.substr(half));
  if (after.row() < 1 || after.row() > kRows || after.column() < 1 ||
      after.column() > kColumns + 1) {
    std::abort();
  }
  const TerminalSize small{1 + static_cast<int>(size % 30), 1 + static_cast<int>(size % 90)};
  const std::string first = render_first(before);
  const std::string second = render(before, after);
  const std::string leave = render_leave(after);
  const std::string small_first = render_first(before, small);
  const std::string small_second = render(before, after, small);
  const std::string small_leave = render_leave(after, small);
  for (const std::string* bytes :
       {&first, &second, &leave, &small_first, &small_second, &small_leave}) {
    check_no_controls(*bytes);
  }
  check_on_terminal(before, after, {}, first, second, leave);
  check_on_terminal(before, after, small, small_first, small_second, small_leave);
  return 0;
}
