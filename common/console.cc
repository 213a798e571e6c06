// The console operations: the display and keyboard in use, the checks, the prompt.
#include "console.h"

#include <new>

#include "failure.h"
#include "value.h"

namespace {

struct Console {
  std::unique_ptr<Display> screen;
  std::unique_ptr<KeySource> keys;
  bool keys_on_terminal = false;
  bool screen_on_terminal = false;
  // The display goes after everything else, and nothing reaches it by way of g_stream then.
  ~Console() { console_detail::g_stream = nullptr; }
};

// Constant-initialized: it stands before any code runs and goes after every other static.
constinit Console g_console;

// The console with stream ones in place of what is missing.
[[gnu::noinline]] Console& console_completed() {
  Console& c = g_console;
  if (!c.screen) {
    c.screen = make_stream_display(kStandardOutput);
    console_detail::g_stream = static_cast<StreamDisplay*>(c.screen.get());
  }
  if (!c.keys) c.keys = make_stream_keys(kStandardInput);
  return c;
}

// Asked for every text shown: a console that is complete is answered at once.
inline Console& console() {
  Console& c = g_console;
  if (c.screen && c.keys) [[likely]] return c;
  return console_completed();
}

}  // namespace

// What the end of a run does on the console in use: it knows it only through these.
constexpr RunScreen kRunScreen = {
    [](std::string_view bytes) { display().report(bytes); },
    [] { display().flush(); },
    [] { return input_is_terminal() && output_is_terminal(); },
    [] { keyboard().wait_any_key(); },
    [] { keyboard().discard_typeahead(); },
    [] {
      display().hand_back();
      keyboard().hand_back();
    },
    [] { return display().write_failure(); },
};

void use_console(std::unique_ptr<Display> screen, std::unique_ptr<KeySource> keys,
                 bool keys_on_terminal, bool screen_on_terminal) {
  set_run_screen(kRunScreen);
  Console& c = console();
  if (c.screen) c.screen->flush();
  c.screen = std::move(screen);
  console_detail::g_stream = dynamic_cast<StreamDisplay*>(c.screen.get());
  c.keys = std::move(keys);
  c.keys_on_terminal = keys_on_terminal;
  c.screen_on_terminal = screen_on_terminal;
}

void start_console() {
  StandardConsole standard = standard_console();
  use_console(std::move(standard.screen), std::move(standard.keys), standard.keys_on_terminal,
              standard.screen_on_terminal);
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
      if (!key) {
        failure_stop(kInputPastEnd, site,
                     {.detail = "standard input ended before a CR ended the line"});
      }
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

Text prompt_line(std::string_view prompt, const std::optional<Text>& answer, Site site) {
  if (!answer) return prompt_line(prompt, site);
  Display& screen = display();
  screen.show(prompt, false, false);
  const LineEditor given(*answer);
  screen.edit_begin();
  screen.edit_end(given);
  return *answer;
}
