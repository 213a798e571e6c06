// The signals that end a run - SIGTERM, SIGHUP, SIGINT, SIGQUIT - have one owner: from the moment a
// program has something to keep, they are noted rather than obeyed at once, the program ends
// its work in a sound state, and then it ends by the signal as it would have at once.
// The terminal's hooks and the channels use this alone; nothing else installs a handler for
// these signals.
#pragma once

#include <chrono>
#include <string>

namespace ending_signals {

/// From now on SIGTERM, SIGHUP, SIGINT and SIGQUIT (those not ignored, as under nohup) are
/// this owner's: until watch() they end the process at once, `last_step` first (set by the
/// terminal, which gives the terminal back; it must be safe in a signal handler).
void own(void (*last_step)());

/// From now on those signals are noted rather than obeyed. A blocked read, wait or sleep
/// returns for them. Once is enough; own() need not come first.
void watch();

/// The signal noted since, or 0.
int noted();

/// Ends the process by that signal, as it would have ended at once without the watch. The
/// terminal is given back before, by the run's end.
[[noreturn]] void end_by(int signal_number);

/// "SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT"; "signal N" for another.
std::string name_of(int signal_number);

/// Sleeps this long, or less when a signal is noted meanwhile.
void pause_for(std::chrono::milliseconds time);

}  // namespace ending_signals
