// The signals that end a run - SIGTERM, SIGHUP, SIGINT, SIGQUIT - have one owner: from the moment a
// program has something to keep, they are noted rather than obeyed at once, the program ends
// its work in a sound state, and then it ends by the signal as it would have at once.
#pragma once

#include <chrono>
#include <string>

namespace ending_signals {

/// From now on SIGTERM, SIGHUP, SIGINT and SIGQUIT are noted rather than obeyed (unless they were being
/// ignored, as under nohup). A blocked read, wait or sleep returns for them. Once is enough.
void watch();

/// The signal noted since, or 0.
int noted();

/// Ends the process by that signal, through the handler that stood before the watch (the
/// terminal's, which gives the terminal back), as it would have ended at once without it.
[[noreturn]] void end_by(int signal_number);

/// "SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT"; "signal N" for another.
std::string name_of(int signal_number);

/// Sleeps this long, or less when a signal is noted meanwhile.
void pause_for(std::chrono::milliseconds time);

}  // namespace ending_signals
