// The ending signals' handler, the handlers that stood before it, and the end by a signal.
#include "ending_signals.h"

#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace ending_signals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
bool g_owned = false;
volatile std::sig_atomic_t g_watching = 0;
volatile std::sig_atomic_t g_noted = 0;
void (*volatile g_last_step)() = nullptr;

void on_signal(int signal_number) {
  if (g_watching != 0) {
    g_noted = signal_number;
    return;
  }
  const int saved_errno = errno;
  if (void (*const step)() = g_last_step) step();
  errno = saved_errno;
  // Blocked while this handler runs, the signal raised again ends the process as it returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void take_signals() {
  if (g_owned) return;
  g_owned = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_signal;
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns at once
  for (const int signal_number : kSignals) {
    struct sigaction before {};
    ::sigaction(signal_number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;  // as under nohup
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void own(void (*last_step)()) {
  g_last_step = last_step;
  take_signals();
}

void watch() {
  take_signals();
  g_watching = 1;
}

int noted() { return g_noted; }

void end_by(int signal_number) {
  g_watching = 0;
  g_last_step = nullptr;
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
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
