// The end of a run: its steps in their order, and what it was handed to take them.
#include "run_end.h"

#include <cstdio>
#include <cstdlib>

#include "ending_signals.h"
#include "files.h"

namespace {

void show_nothing(std::string_view) {}
void do_nothing() {}
bool no_terminal() { return false; }
std::string no_failure() { return {}; }
void close_nothing(void (*)(Error)) {}
void keep_nothing(void (*)(std::string_view, std::string_view)) {}

std::string g_module_name = "        ";
std::string g_tool_name;
RunScreen g_screen = {show_nothing, do_nothing, no_terminal, do_nothing,
                      do_nothing,   do_nothing, no_failure};
ChannelCloser g_close_every_channel = close_nothing;
ChannelKeeper g_keep_every_channel = keep_nothing;
ExitHook g_exit_hook = nullptr;

// The close step reports through these: a handler of plain functions has no capture.
std::string g_close_address;
bool g_close_failed = false;

// What the end by a signal kept, for its line on standard error.
std::string g_kept;

void report_kept(std::string_view import_file, std::string_view kept_in) {
  g_kept += "; " + std::string(import_file) + " is as it was, the lines written are kept in " +
            std::string(kept_in);
}

void report_failed_close(Error error) {
  g_close_failed = true;
  g_screen.report("\r\n" + failure_report(error, g_module_name, g_close_address) + "\r\n");
}

}  // namespace

void end_process(int status) {
  if (g_exit_hook != nullptr) g_exit_hook(status);
  std::exit(status);
}

void set_run_names(std::string_view module_name, std::string_view tool_name) {
  g_module_name = std::string(module_name.substr(0, 8));
  g_module_name.resize(8, ' ');
  g_tool_name = tool_name;
}

std::string_view module_name() { return g_module_name; }
std::string_view tool_name() { return g_tool_name; }

void set_run_screen(const RunScreen& screen) { g_screen = screen; }
const RunScreen& run_screen() { return g_screen; }

void set_channel_closer(ChannelCloser closer) { g_close_every_channel = closer; }
void set_channel_keeper(ChannelKeeper keeper) { g_keep_every_channel = keeper; }

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

void end_run(RunEnd end) {
  // A failure inside the end itself (the wait's read, a write to the screen): end at once.
  static bool ending = false;
  if (ending) {
    ending = false;
    end_process(255);
  }
  ending = true;

  g_close_address = end.address;
  g_close_failed = false;
  g_kept.clear();
  if (end.signal == 0) {
    g_close_every_channel(report_failed_close);
  } else {
    g_keep_every_channel(report_kept);
    if (!g_kept.empty()) {
      end.line = g_tool_name + ": ended by " + ending_signals::name_of(end.signal) + g_kept;
    }
  }
  if (g_close_failed) end.status = 255;

  if (end.waits_for_key && g_screen.waits_for_key()) {
    g_screen.report("\r\nHit any key to return to system");
    g_screen.flush();
    g_screen.wait_any_key();
    g_screen.report("\r\n");
  }

  g_screen.flush();
  g_screen.hand_back();

  if (end.signal == 0 && end.status == 0) {
    if (const std::string reason = g_screen.output_failure(); !reason.empty()) {
      end.status = kOutputFailedStatus;
      end.line = g_tool_name + ": cannot write standard output: " + reason;
    }
  }
  if (!end.line.empty()) {
    end.line += '\n';
    std::fwrite(end.line.data(), 1, end.line.size(), stderr);
    std::fflush(stderr);
  }

  ending = false;
  if (end.signal != 0 && g_exit_hook == nullptr) ending_signals::end_by(end.signal);
  end_process(end.signal != 0 ? 128 + end.signal : end.status);
}
