// The console operations, and the display and keyboard for streams that are not terminals.
#include "console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "failure.h"
#include "value.h"

namespace {

constexpr Error kIllegalFunctionCall = 5;
constexpr Error kInputPastEnd = 62;

using Clock = std::chrono::steady_clock;

// Writes every byte unless the stream is gone: screen output has no failure of its own, and a
// closed pipe on standard output must not stop a conversion.
void write_out(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, 100);
        continue;
      }
      return;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

// Screen output as bytes: each CR and each LF as CR LF, nothing drawn, nothing positioned. The
// bytes are held and sent before a key is read, at the end, when 64 KiB are held, and at the
// first clock reading of a tick 100 ms after the oldest of them was shown.
class StreamDisplay : public Display {
 public:
  explicit StreamDisplay(int fd) : fd_(fd) { held_.bytes = bytes_.get(); }
  ~StreamDisplay() override {
    if (console_detail::g_stream_held == &held_) console_detail::g_stream_held = nullptr;
    flush();
  }

  void clear_screen() override {}
  void locate(int, int) override {}

  void show(std::string_view text, bool fit, bool line_end) override {
    if (held_.takes_whole(text, fit)) {
      held_.append_whole(text, line_end);
      return;
    }
    show_by_steps(text, fit, line_end);
  }

  void report(std::string_view bytes) override {
    for (char c : bytes) {
      put(c);
      held_.column = (c == '\r' || c == '\n') ? 1 : held_.column + 1;
    }
  }

  void beep() override {}  // a BEL byte in a log or a pipe helps nobody
  bool labels_shown() const override { return false; }
  void toggle_labels() override {}

  void edit_begin() override {}
  void edit_show(const LineEditor&) override {}
  void edit_end(const LineEditor& editor) override { show(editor.line(), false, true); }
  void edit_break(const LineEditor& editor) override { show(editor.line(), false, false); }

  void flush() override {
    if (held_.count == 0) return;
    write_out(fd_, held_.bytes, held_.count);
    held_.count = 0;
  }

  // A tick comes with every block read or written; console_tick counts them inline and comes
  // here only at the ticks that read the clock.
  void tick() override {
    if (held_.count >= kHeldMax || Clock::now() - held_since_ >= std::chrono::milliseconds(100)) {
      flush();
    }
  }

  HeldScreenBytes* stream_held() override { return &held_; }

 private:
  static constexpr size_t kHeldMax = HeldScreenBytes::kMax;

  // Runs without CR, LF or TAB go out whole; those three move the column their own way.
  // show for every other text: a line break first when it does not fit, then one copy when
  // it has no CR, LF or TAB and fits the held bytes, else runs.
  [[gnu::noinline]] void show_by_steps(std::string_view text, bool fit, bool line_end) {
    if (held_.breaks_first(text, fit)) line_break();
    if (held_.count != 0 && text.size() + 2 <= kHeldMax - held_.count &&
        column_mover_at_or_after(text, 0) == text.size()) {
      held_.append_whole(text, line_end);
    } else {
      show_in_runs(text, line_end);
    }
    // The clock is asked at the ticks of the block reads and writes, not for every text.
    if (held_.count >= kHeldMax) flush();
  }

  void show_in_runs(std::string_view text, bool line_end) {
    size_t from = 0;
    while (from < text.size()) {
      const size_t to = column_mover_at_or_after(text, from);
      if (to > from) {
        put(text.substr(from, to - from));
        held_.column += static_cast<long>(to - from);
      }
      if (to == text.size()) break;
      if (text[to] == '\t') {
        put(text.substr(to, 1));
        held_.column = ((held_.column - 1) / 8 + 1) * 8 + 1;
      } else {
        line_break();
      }
      from = to + 1;
    }
    if (line_end) line_break();
  }

  static bool moves_column_itself(char c) { return c == '\r' || c == '\n' || c == '\t'; }

  // The place of the first CR, LF or TAB from `from` on, or the size. All three are below 0x0E.
  static size_t column_mover_at_or_after(std::string_view text, size_t from) {
    const char* const end = text.data() + text.size();
    for (const char* at = text.data() + from;; ++at) {
      at = first_below(at, end, 0x0E);
      if (at == end || moves_column_itself(*at)) return static_cast<size_t>(at - text.data());
    }
  }

  void put(std::string_view bytes) {
    if (held_.count != 0 && bytes.size() <= kHeldMax - held_.count) {
      std::memcpy(held_.bytes + held_.count, bytes.data(), bytes.size());
      held_.count += bytes.size();
      return;
    }
    while (!bytes.empty()) {
      if (held_.count == kHeldMax) flush();
      if (held_.count == 0) held_since_ = Clock::now();
      const size_t taken = std::min(bytes.size(), kHeldMax - held_.count);
      std::memcpy(held_.bytes + held_.count, bytes.data(), taken);
      held_.count += taken;
      bytes.remove_prefix(taken);
    }
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  void line_break() {
    put("\r\n");
    held_.column = 1;
  }

  int fd_;
  std::unique_ptr<char[]> bytes_ =
      std::make_unique_for_overwrite<char[]>(kHeldMax + HeldScreenBytes::kSlack);
  HeldScreenBytes held_;
  Clock::time_point held_since_;
};

// Keys from a stream, one byte at a time, so nothing behind the typed line is taken from it.
class StreamKeys : public KeySource {
 public:
  explicit StreamKeys(int fd) : fd_(fd) {}
  std::optional<Key> next() override {
    for (;;) {
      unsigned char byte;
      const ssize_t count = ::read(fd_, &byte, 1);
      if (count == 1) return key_of_byte(byte);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) {
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      return std::nullopt;
    }
  }
  void discard_typeahead() override {}  // what a script sends after the line is not ours
  void wait_any_key() override {}

 private:
  int fd_;
};

struct Console {
  std::unique_ptr<Display> screen;
  std::unique_ptr<KeySource> keys;
  bool keys_on_terminal = false;
  bool screen_on_terminal = false;
};

// Constant-initialized: it stands before any code runs and goes after every other static.
constinit Console g_console;

// The console with stream ones in place of what is missing.
[[gnu::noinline]] Console& console_completed() {
  Console& c = g_console;
  if (!c.screen) {
    c.screen = make_stream_display(STDOUT_FILENO);
    console_detail::g_stream_held = c.screen->stream_held();
  }
  if (!c.keys) c.keys = make_stream_keys(STDIN_FILENO);
  return c;
}

// Asked for every text shown: a console that is complete is answered at once.
inline Console& console() {
  Console& c = g_console;
  if (c.screen && c.keys) [[likely]] return c;
  return console_completed();
}

}  // namespace

std::unique_ptr<Display> make_stream_display(int fd) { return std::make_unique<StreamDisplay>(fd); }
std::unique_ptr<KeySource> make_stream_keys(int fd) { return std::make_unique<StreamKeys>(fd); }

void use_console(std::unique_ptr<Display> screen, std::unique_ptr<KeySource> keys,
                 bool keys_on_terminal, bool screen_on_terminal) {
  Console& c = console();
  if (c.screen) c.screen->flush();
  c.screen = std::move(screen);
  console_detail::g_stream_held = c.screen ? c.screen->stream_held() : nullptr;
  c.keys = std::move(keys);
  c.keys_on_terminal = keys_on_terminal;
  c.screen_on_terminal = screen_on_terminal;
}

void start_tool(std::string_view name) {
  set_module_name(name);
  // A reader of standard output that went away must not end the tool mid-file.
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit then fails the write (EFBIG, "Disk full") instead of killing the tool.
  ::signal(SIGXFSZ, SIG_IGN);
  const bool keys_on_terminal = ::isatty(STDIN_FILENO) == 1;
  const bool screen_on_terminal = ::isatty(STDOUT_FILENO) == 1;
  use_console(screen_on_terminal ? make_terminal_display(STDOUT_FILENO)
                                 : make_stream_display(STDOUT_FILENO),
              keys_on_terminal ? make_terminal_keys(STDIN_FILENO) : make_stream_keys(STDIN_FILENO),
              keys_on_terminal, screen_on_terminal);
}

Display& display() { return *console().screen; }
KeySource& keyboard() { return *console().keys; }
bool input_is_terminal() { return console().keys_on_terminal; }
bool output_is_terminal() { return console().screen_on_terminal; }

void console_detail::tick_checked() { console().screen->tick(); }

void console_detail::clear_screen_checked() { display().clear_screen(); }

void locate(int row, int column, Site site) {
  if (row < 1 || row > 25 || column < 1 || column > 80) failure_stop(kIllegalFunctionCall, site);
  if (row == 25 && display().labels_shown()) failure_stop(kIllegalFunctionCall, site);
  display().locate(row, column);
}

void console_detail::show_checked(std::string_view text, bool fit, bool line_end) {
  display().show(text, fit, line_end);
}

// The number text of text.h.
void console_detail::set_number_text(int number) {
  NumberText& shown = g_number_text;
  char* const end = shown.bytes + sizeof shown.bytes;
  char* start = end;
  *--start = ' ';
  unsigned long magnitude = number < 0 ? 0ul - static_cast<unsigned long>(number)
                                       : static_cast<unsigned long>(number);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--start = number < 0 ? '-' : ' ';
  shown.size = static_cast<size_t>(end - start);
  std::memmove(shown.bytes, start, shown.size);
  shown.number = number;
}

Text prompt_line(std::string_view prompt, Site site) {
  Display& screen = display();
  for (;;) {
    screen.show(prompt, false, false);
    LineEditor editor;
    screen.edit_begin();
    int beeps_sounded = 0;
    for (;;) {
      screen.flush();
      const std::optional<Key> key = keyboard().next();
      if (!key) failure_stop(kInputPastEnd, site);
      const LineEditor::Outcome outcome = editor.press(*key);
      for (; beeps_sounded < editor.beep_count(); ++beeps_sounded) screen.beep();
      if (outcome == LineEditor::Outcome::done) break;
      if (outcome == LineEditor::Outcome::brk) {
        screen.edit_break(editor);
        break_stop();
      }
      if (outcome == LineEditor::Outcome::labels) screen.toggle_labels();
      screen.edit_show(editor);
    }
    screen.edit_end(editor);
    try {
      if (std::optional<Text> value = take_value(editor.line())) return *value;
    } catch (const std::bad_alloc&) {
      screen.show("", false, true);
      screen.show("Out of string space", false, true);
    }
    screen.show("", false, true);
    screen.show("Redo from start", false, true);
  }
}
