// The line on standard error: made from what the channels noted, written at exit.
#include "diagnostic.h"

#include <cstdio>
#include <optional>

namespace {

std::optional<FailedFileOperation> g_failed;
std::string g_detail;
InputPlaceSource g_input_place = nullptr;
std::string g_exit_line;

std::string with_quotes(std::string_view name) {
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

}  // namespace

std::string failure_line(std::string_view tool, std::string_view message,
                         const FailedFileOperation* failed, const InputPlace* input,
                         std::string_view detail) {
  std::string line(tool);
  line += ": ";
  if (failed) {
    line += "cannot ";
    line += failed->doing;
    line += ' ';
    line += with_quotes(failed->typed);
    if (!failed->resolved.empty()) line += " (" + failed->resolved + ")";
    line += ": ";
    line += failed->reason.empty() ? message : std::string_view(failed->reason);
  } else {
    if (input) line += input->typed + " line " + std::to_string(input->lines_read) + ": ";
    line += message;
    if (!detail.empty()) {
      line += ": ";
      line += detail;
    }
  }
  return line;
}

std::string summary_line(std::string_view tool, long long messages, long long lines_read,
                         long long bytes_written, std::string_view import_path) {
  std::string line(tool);
  line += ": " + std::to_string(messages) + (messages == 1 ? " message" : " messages");
  line += " converted, " + std::to_string(lines_read) + (lines_read == 1 ? " input line" : " input lines");
  line += " read, " + std::to_string(bytes_written) + (bytes_written == 1 ? " byte" : " bytes");
  line += " written to ";
  line += import_path;
  return line;
}

void note_failed_file_operation(FailedFileOperation failed) { g_failed = std::move(failed); }

void note_failure_detail(std::string detail) { g_detail = std::move(detail); }

void set_input_place_source(InputPlaceSource source) { g_input_place = source; }

void set_failure_line(Error error) {
  InputPlace input;
  const bool reading = !g_failed && g_input_place != nullptr && g_input_place(input);
  g_exit_line = failure_line(tool_name(), error_message(error), g_failed ? &*g_failed : nullptr,
                             reading ? &input : nullptr, g_detail);
  g_failed.reset();
  g_detail.clear();
}

void set_exit_line(std::string line) { g_exit_line = std::move(line); }

void write_exit_line() {
  if (g_exit_line.empty()) return;
  g_exit_line += '\n';
  std::fwrite(g_exit_line.data(), 1, g_exit_line.size(), stderr);
  std::fflush(stderr);
  g_exit_line.clear();
}

std::string tool_name() {
  std::string name(module_name());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}
