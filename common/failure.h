// The failure stop and the break stop: the report, the closing of every channel, the exit.
#pragma once

#include <string>
#include <string_view>

#include "text.h"

/// An error number from 1 to 255; 0 means no error.
using Error = int;
inline constexpr Error kNoError = 0;

/// The message of an error number; "Unprintable error" for a number without one.
std::string_view error_message(int error);

/// The address of a call site: four upper-case hex digits, a colon, four more.
/// The same site gives the same address on every run.
std::string site_address(Site site);

/// The report row without the line ends around it:
/// message, " in ", "module ", the 8-character module field, " at address ", address.
std::string failure_report(int error, std::string_view module_name, std::string_view address);

/// The module name of the running tool ("ORIFEED1"); set once at start.
void set_module_name(std::string_view name);
std::string_view module_name();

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
