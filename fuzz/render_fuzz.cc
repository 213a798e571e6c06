// Fuzz target: screen output and report bytes of any kind, rendered between two states, never
// send a cell byte as a control, and the model's cursor stays on the grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "render.h"
#include "screen.h"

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
  check_no_controls(render_first(before));
  check_no_controls(render(before, after));
  check_no_controls(render(before, after, small));
  check_no_controls(render_leave(after, small));
  return 0;
}
