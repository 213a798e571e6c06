// Fuzz target: any key bytes at the prompt. Through the key table of a pipe and through the
// terminal's key decoder, the edited line stays within 255 bytes with its edit place on it; a
// value taken from a line is that line less its blanks and quotes, or the line is refused; and
// prompt_line over the same bytes from a stream gives the first value taken, a break (exit 130)
// or error 62 when the keys end, with the screen showing each line and each "Redo from start".
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "key_decoder.h"
#include "keys.h"
#include "line_editor.h"
#include "fuzz_harness.h"
#include "value.h"

namespace {

constexpr std::string_view kPrompt = "Input filenaam:";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The value, put back between the blanks and quotes it was taken from, must give the line.
void check_value(const Text& line) {
  const std::optional<Text> value = take_value(line);
  size_t lead = 0;
  while (lead < line.size() && is_blank(line[lead])) ++lead;
  const std::string_view rest = std::string_view(line).substr(lead);
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    const std::string_view inside = rest.substr(1, close == std::string_view::npos ? rest.npos
                                                                                  : close - 1);
    bool only_blanks_behind = true;
    if (close != std::string_view::npos) {
      for (char c : rest.substr(close + 1)) only_blanks_behind &= is_blank(c);
    }
    if (only_blanks_behind != value.has_value()) fuzz::finding("quoted line wrongly refused");
    if (value && *value != inside) fuzz::finding("quoted value is not the quoted bytes");
    return;
  }
  const size_t comma = rest.find(',');
  if (value.has_value() == (comma != std::string_view::npos &&
                            rest.find_first_not_of(" \t\n", comma) != std::string_view::npos)) {
    fuzz::finding("a plain line is refused or taken wrongly");
  }
  if (!value) return;
  if (!value->empty() && (value->back() == ' ' || is_blank(value->front()))) {
    fuzz::finding("a plain value keeps its blanks");
  }
  if (rest.substr(0, value->size()) != *value) fuzz::finding("a plain value is not the line");
  for (char c : rest.substr(value->size())) {
    if (!is_blank(c)) fuzz::finding("more than blanks behind a plain value");
  }
}

void check_editor(const LineEditor& editor) {
  if (editor.line().size() > static_cast<size_t>(kLineMax) || editor.edit_place() < 0 ||
      editor.edit_place() > static_cast<int>(editor.line().size())) {
    fuzz::finding("line or edit place out of bounds");
  }
}

// What prompt_line must end in for these keys from a stream, and the screen it must show.
struct Expected {
  int status = -1;  // -1: a value is given
  Text value;
  std::string screen;
};

Expected expect_from_stream(std::string_view keys) {
  Expected want;
  LineEditor editor;
  want.screen = kPrompt;
  for (unsigned char byte : keys) {
    const LineEditor::Outcome outcome = editor.press(key_of_byte(byte));
    check_editor(editor);
    if (outcome == LineEditor::Outcome::brk) {
      want.status = kBreakStatus;
      want.screen += editor.line() + "*Break*";
      return want;
    }
    if (outcome != LineEditor::Outcome::done) continue;
    want.screen += editor.line() + "\r\n";
    check_value(editor.line());
    if (std::optional<Text> value = take_value(editor.line())) {
      want.value = *value;
      return want;
    }
    want.screen += "\r\nRedo from start\r\n";
    want.screen += kPrompt;
    editor = LineEditor();
  }
  // Only a finished line goes to a stream: the report follows the prompt.
  want.status = 255;
  return want;
}

std::string all_of(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_exit_hook([](int status) { throw ToolEnded{status}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view keys(reinterpret_cast<const char*>(data), size);

  // Through the terminal's decoder: the editor never leaves its bounds.
  LineEditor terminal_editor;
  KeyDecoder decoder([&](Key key) {
    if (terminal_editor.press(key) == LineEditor::Outcome::done) check_value(terminal_editor.line());
    check_editor(terminal_editor);
  });
  for (unsigned char byte : keys) decoder.add(byte);
  decoder.quiet(KeyDecoder::kEscapeWaitMs);

  // prompt_line over the keys from a stream.
  const Expected want = expect_from_stream(keys);
  const int keys_fd = ::memfd_create("keys", 0);
  const int screen_fd = ::memfd_create("screen", 0);
  if (::write(keys_fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    fuzz::finding("cannot hold the keys");
  }
  ::lseek(keys_fd, 0, SEEK_SET);
  use_console(make_stream_display(screen_fd), make_stream_keys(keys_fd), false, false);
  int status = -1;
  Text value;
  try {
    value = prompt_line(kPrompt);
  } catch (const ToolEnded& ended) {
    status = ended.status;
  }
  display().flush();
  use_console(make_stream_display(STDOUT_FILENO), make_stream_keys(-1), false, false);
  const std::string screen = all_of(screen_fd);
  ::close(keys_fd);
  ::close(screen_fd);

  if (status != want.status) fuzz::finding("prompt_line ended with status " + std::to_string(status));
  if (status == -1 && value != want.value) fuzz::finding("prompt_line gave another value");
  if (status == 255) {
    if (fuzz::report_message(screen) != "Input past end of file" ||
        screen.substr(0, want.screen.size()) != want.screen) {
      fuzz::finding("keys that end early are not error 62 behind the typed line: " +
                    printable(screen));
    }
  } else if (screen != want.screen) {
    fuzz::finding("the screen differs");
  }
  return 0;
}
