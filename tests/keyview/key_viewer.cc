// Shows which key of the prompt each key press of this terminal gives; q ends it. For finding
// out what an operator's terminal sends when a key does not edit the way it should.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "display.h"

namespace {

// Takes keys one at a time from a KeySource on standard input, labels each by its kind, adds the
// byte value for typed ones, and writes one line per key until q or the end of the keys.
const char* name_of(KeyKind kind) {
  switch (kind) {
    case KeyKind::typed: return "typed";
    case KeyKind::enter: return "Enter";
    case KeyKind::backspace: return "Backspace";
    case KeyKind::del: return "Del";
    case KeyKind::left: return "Left";
    case KeyKind::right: return "Right";
    case KeyKind::home: return "Home";
    case KeyKind::end: return "End";
    case KeyKind::word_left: return "Ctrl+Left (word left)";
    case KeyKind::word_right: return "Ctrl+Right (word right)";
    case KeyKind::cut_to_end: return "Ctrl+End (cut to the end)";
    case KeyKind::empty_line: return "Esc (empty the line)";
    case KeyKind::insert: return "Ins";
    case KeyKind::tab: return "Tab";
    case KeyKind::nothing: return "Ctrl+J (nothing)";
    case KeyKind::function_key: return "F1 to F12 (nothing)";
    case KeyKind::labels: return "Ctrl+T (key labels)";
    case KeyKind::brk: return "Ctrl+C (break)";
    case KeyKind::beep: return "a key without a use (beep)";
  }
  // Without a default above, a compiler that checks enum switches can report a kind lacking a
  // label; a value matching no case ends here.
  return "?";
}

void say(const std::string& line) {
  // The CR returns the cursor to the first column even where the terminal does not add one to an
  // LF.
  const std::string bytes = line + "\r\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace

int main() {
  if (::isatty(STDIN_FILENO) != 1) {
    std::fprintf(stderr, "key_viewer: standard input is not a terminal\n");
    return 2;
  }
  std::unique_ptr<KeySource> keys = make_terminal_keys(STDIN_FILENO);
  say("Press keys to see what the prompt makes of them; q ends.");
  // An empty optional ends the loop just as q does, and both give exit status 0.
  while (std::optional<Key> key = keys->next()) {
    std::string line = name_of(key->kind);
    if (key->kind == KeyKind::typed) {
      char shown[32];
      // A typed q reads "typed byte 0x71".
      std::snprintf(shown, sizeof shown, " byte 0x%02X", key->byte);
      line += shown;
    }
    say(line);
    // Tested after say, so the closing q is shown too.
    if (key->kind == KeyKind::typed && key->byte == 'q') break;
  }
  return 0;
}
