// The ending signals' handler, the handlers that stood before it, and the end by a signal.
#include "ending_signals.h"

#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace ending_signals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction g_before[std::size(kSignals)];
bool g_watching = false;
volatile std::sig_atomic_t g_noted = 0;

void note(int signal_number) { g_noted = signal_number; }

}  // namespace

void watch() {
  if (g_watching) return;
  g_watching = true;
  struct sigaction noting {};
  sigemptyset(&noting.sa_mask);
  noting.sa_handler = note;
  noting.sa_flags = 0;  // no SA_RESTART: a blocked call returns at once
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &noting, &g_before[i]);
    if (g_before[i].sa_handler == SIG_IGN) ::sigaction(kSignals[i], &g_before[i], nullptr);
  }
}

int noted() { return g_noted; }

void end_by(int signal_number) {
  for (std::size_t i = 0; g_watching && i < std::size(kSignals); ++i) {
    if (kSignals[i] == signal_number) ::sigaction(signal_number, &g_before[i], nullptr);
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  // A handler from before that returned: end by the signal all the same.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);
}

std::string name_of(int signal_number) {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal_number);
  }
}

void pause_for(std::chrono::milliseconds time) {
  timespec rest{static_cast<time_t>(time.count() / 1000),
                static_cast<long>(time.count() % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR && g_noted == 0) {
  }
}

}  // namespace ending_signals
