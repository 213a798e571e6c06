// The two stops that end a tool.
#include "failure.h"

#include <cstdlib>
#include <string>

#include "diagnostic.h"

namespace {

// Until the layers above hand theirs over, the stops show nothing and close nothing.
void show_nothing(std::string_view) {}
void do_nothing() {}
bool no_terminal() { return false; }
void close_nothing(void (*)(Error)) {}

std::string g_module_name = "        ";
ExitHook g_exit_hook = nullptr;
StopScreen g_screen = {show_nothing, do_nothing, no_terminal, do_nothing, do_nothing};
ChannelCloser g_close_every_channel = close_nothing;
std::string g_stop_address;

void report(std::string_view bytes) { g_screen.report(bytes); }

// A failed close during the stop is reported like the first failure, at the same address.
void report_again(Error error) {
  report("\r\n" + failure_report(error, module_name(), g_stop_address) + "\r\n");
}

// Closes every channel and, on a terminal, waits for a key: what both stops share.
void close_and_wait() {
  g_close_every_channel(report_again);
  if (g_screen.waits_for_key()) {
    report("\r\nHit any key to return to system");
    g_screen.flush();
    g_screen.wait_any_key();
    report("\r\n");
  }
}

}  // namespace

void set_module_name(std::string_view name) {
  g_module_name = std::string(name.substr(0, 8));
  g_module_name.resize(8, ' ');
}

std::string_view module_name() { return g_module_name; }

void set_stop_screen(const StopScreen& screen) { g_screen = screen; }

void set_channel_closer(ChannelCloser closer) { g_close_every_channel = closer; }

void failure_stop(Error error, Site site) {
  static bool stopping = false;
  if (stopping) end_process(255);  // a failure inside the stop itself: end at once
  stopping = true;
  g_stop_address = site_address(site);
  report("\r\n" + failure_report(error, module_name(), g_stop_address) + "\r\n");
  set_failure_line(error);
  close_and_wait();
  stopping = false;
  end_process(255);
}

void break_stop() {
  g_screen.discard_typeahead();
  report("*Break*");
  g_stop_address = site_address(Site::current());
  close_and_wait();
  // The shell's status for a program ended by Ctrl+C: nothing was converted.
  end_process(kBreakStatus);
}

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

void end_process(int status) {
  g_screen.flush();
  if (g_exit_hook != nullptr) g_exit_hook(status);
  std::exit(status);
}
