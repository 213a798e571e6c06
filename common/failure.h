// The failure stop and the break stop: the report, the closing of every channel, the exit.
#pragma once

#include <string_view>

#include "errors.h"

/// The module name of the running tool ("ORIFEED1"); set once at start.
void set_module_name(std::string_view name);
std::string_view module_name();

/// What the stops do on the screen and the keyboard. The console hands its own at start; until
/// then the stops show nothing and wait for nothing.
struct StopScreen {
  void (*report)(std::string_view bytes);  // the report row, "*Break*", the wait's text
  void (*flush)();                         // everything shown reaches the screen
  bool (*waits_for_key)();                 // keys and screen are a terminal's
  void (*wait_any_key)();
  void (*discard_typeahead)();
};
void set_stop_screen(const StopScreen& screen);

/// Writes out and closes every channel, calling on_error with the error of every failed close.
/// The channels hand theirs over when the first one opens.
using ChannelCloser = void (*)(void (*on_error)(Error error));
void set_channel_closer(ChannelCloser closer);

/// Writes the report, closes every channel, waits for a key on a terminal, exits 255.
[[noreturn]] void failure_stop(Error error, Site site = Site::current());

/// The exit status of the break stop.
inline constexpr int kBreakStatus = 130;

/// Ctrl+C at the prompt: "*Break*" at the cursor, every channel closed, exit 130.
[[noreturn]] void break_stop();

/// Ends the process with this status. Normally exit(); a test or fuzz harness may replace it
/// with a function that throws, so a whole tool can run in-process. It must not return.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
[[noreturn]] void end_process(int status);
