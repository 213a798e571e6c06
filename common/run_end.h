// How a run ends: the tool's names for its reports, what the end needs of the screen and the
// channels, and the one function that takes the end's steps in their order.
#pragma once

#include <string>
#include <string_view>

#include "errors.h"

/// The running tool's names, set once at start: the module name in its 8-character field
/// ("ORIFEED1"), for the failure report, and the program's name ("orifeed1") for the line on
/// standard error.
void set_run_names(std::string_view module_name, std::string_view tool_name);
std::string_view module_name();
std::string_view tool_name();

/// What the end does on the screen and the keyboard. The console hands its own over when it
/// starts; until then the end shows nothing and waits for nothing.
struct RunScreen {
  void (*report)(std::string_view bytes);  // the report row, "*Break*", the wait's text
  void (*flush)();                         // everything shown reaches the screen
  bool (*waits_for_key)();                 // keys and screen are a terminal's
  void (*wait_any_key)();
  void (*discard_typeahead)();
  void (*hand_back)();  // the terminal as it was before the tool took it
  /// Why a write to standard output failed during the run (the system's words), or empty.
  std::string (*output_failure)();
};
void set_run_screen(const RunScreen& screen);
const RunScreen& run_screen();

/// Writes out and closes every channel, calling on_error with the error of every failed close.
/// The channels hand theirs over when the first one opens.
using ChannelCloser = void (*)(void (*on_error)(Error error));
void set_channel_closer(ChannelCloser closer);

/// The end by a signal: every channel written out and closed, but no import file takes what
/// the run wrote; on_kept is called for each that keeps it in a file beside it instead, with
/// both names as they may go to standard error.
using ChannelKeeper = void (*)(void (*on_kept)(std::string_view import_file, std::string_view kept_in));
void set_channel_keeper(ChannelKeeper keeper);

/// Ends the process with this status. Normally exit(); a test or fuzz harness may replace it
/// with a function that throws, so a whole tool can run in-process. It must not return.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

/// Ends the process with this status at once, through the exit hook when one is set: for ends
/// before the run has anything to close, such as --help and a usage error.
[[noreturn]] void end_process(int status);

/// The exit status of a run whose conversion was whole but whose standard output could not
/// be written (a full disk behind "> file"): the screen's record is not whole.
inline constexpr int kOutputFailedStatus = 3;

/// How a run ends. Every way out but a signal that arrives before the channels watch for it
/// goes through end_run; such a signal's handler hands the terminal back itself.
struct RunEnd {
  int status = 0;
  /// Ends the process by this signal (SIGTERM, SIGHUP, SIGINT) instead of the status: the
  /// import files stay as they were, and the line names where the lines written are kept.
  int signal = 0;
  /// The failure and break stops wait for a key when keys and screen are a terminal's.
  bool waits_for_key = false;
  /// The line for standard error, without its line end; empty for none.
  std::string line = {};
  /// Where a failed close is reported as the stop's own failure was.
  std::string address = {};
};

/// Ends the run, in this order: every channel written out and closed (a failed close reported
/// on the screen as a failure, the status then 255); the wait for a key; the screen handed
/// back; the line on standard error; the exit status. A normal end whose standard output
/// could not be written ends with kOutputFailedStatus and says why instead.
[[noreturn]] void end_run(RunEnd end);
