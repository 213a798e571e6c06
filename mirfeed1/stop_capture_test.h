// For tests: runs a piece of a tool and tells which error, if any, stopped it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "console.h"
#include "display.h"
#include "failure.h"
#include "text.h"

namespace stop_capture {

struct Stopped {
  int status;
};

[[noreturn]] inline void throw_status(int status) { throw Stopped{status}; }

}  // namespace stop_capture

/// The message of the failure stop that `run` ends in ("Illegal function call"), or the empty
/// text when it returns normally. The report goes to a temporary file instead of the screen.
inline std::string stop_message_of(const std::function<void()>& run) {
  std::FILE* report_file = std::tmpfile();
  if (report_file == nullptr) return "(no temporary file)";
  use_console(make_stream_display(fileno(report_file)), make_stream_keys(-1), false, false);
  set_exit_hook(stop_capture::throw_status);
  std::string message;
  try {
    run();
  } catch (const stop_capture::Stopped& stopped) {
    display().flush();
    std::string report;
    std::rewind(report_file);
    for (int c; (c = std::fgetc(report_file)) != EOF;) report += static_cast<char>(c);
    // The report row is CR LF, the message, " in module ", the module field and the address.
    const size_t in = report.find(" in module ");
    const size_t row = in == std::string::npos ? std::string::npos : report.rfind("\r\n", in);
    message = row == std::string::npos ? printable(report) : report.substr(row + 2, in - row - 2);
    if (stopped.status != 255) message += " (exit status " + std::to_string(stopped.status) + ")";
  }
  set_exit_hook(nullptr);
  use_console(make_stream_display(1), make_stream_keys(0), false, false);
  std::fclose(report_file);
  return message;
}
