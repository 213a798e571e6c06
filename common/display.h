// Where screen output goes and where prompt keys come from: a terminal, or plain byte streams.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "keys.h"
#include "line_editor.h"

/// The screen as the console operations drive it. Row and column are checked by the caller.
class Display {
 public:
  virtual ~Display() = default;
  virtual void clear_screen() = 0;
  virtual void locate(int row, int column) = 0;
  /// show_text (fit, no line end), show_line and show_number_line (fit, line end), and the
  /// prompt (no fit, no line end).
  virtual void show(std::string_view text, bool fit, bool line_end) = 0;
  /// The failure report, "*Break*" and the wait's text: a CR goes to column 1, an LF to the
  /// next row; every other byte is put at the cursor.
  virtual void report(std::string_view bytes) = 0;
  virtual void beep() = 0;
  /// True while the function-key label line stands in row 25.
  virtual bool labels_shown() const = 0;
  virtual void toggle_labels() = 0;

  /// Line editing: begin right after the prompt, show after every key, end at Enter (the line,
  /// then a line end) or at a break (the cursor behind the typed text).
  virtual void edit_begin() = 0;
  virtual void edit_show(const LineEditor& editor) = 0;
  virtual void edit_end(const LineEditor& editor) = 0;
  virtual void edit_break(const LineEditor& editor) = 0;

  /// Everything shown so far reaches the screen or the stream.
  virtual void flush() = 0;
  /// At the end of a run: everything shown reaches the screen, and a terminal is left as the
  /// tool found it.
  virtual void hand_back() { flush(); }
  /// Why a write of what was shown failed (the system's words); empty when none did.
  virtual std::string write_failure() const { return {}; }
  /// Called often while a tool converts; sends what is shown on its own schedule.
  virtual void tick() = 0;
};

/// The prompt's keyboard.
class KeySource {
 public:
  virtual ~KeySource() = default;
  /// The next key; nothing when the input has ended.
  virtual std::optional<Key> next() = 0;
  /// Forgets keys typed ahead.
  virtual void discard_typeahead() = 0;
  /// The failure stop's wait: a short pause, typed-ahead keys discarded, one key awaited
  /// without being shown, typed-ahead keys discarded again.
  virtual void wait_any_key() = 0;
  /// At the end of a run: a terminal's keyboard is left in the mode the tool found it in.
  virtual void hand_back() {}
};

/// The descriptors of standard input and output.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

/// Screen output as bytes on a stream that is not a terminal (StreamDisplay).
std::unique_ptr<Display> make_stream_display(int fd);

/// Keys read from a stream one byte at a time through the key table.
std::unique_ptr<KeySource> make_stream_keys(int fd);

/// The terminal forms, for a descriptor that is a terminal.
std::unique_ptr<Display> make_terminal_display(int fd);
std::unique_ptr<KeySource> make_terminal_keys(int fd);

/// The display and keyboard of standard output and input: the terminal forms for a terminal,
/// else the stream forms. From the first call on, SIGPIPE and SIGXFSZ are ignored: a reader of
/// standard output that went away must not end the tool mid-file, and a file-size limit fails
/// the write ("Disk full") instead of killing the tool.
struct StandardConsole {
  std::unique_ptr<Display> screen;
  std::unique_ptr<KeySource> keys;
  bool keys_on_terminal = false;
  bool screen_on_terminal = false;
};
StandardConsole standard_console();
