// The line on standard error, made from what the stop or the end was handed.
#include "diagnostic.h"

namespace {

// Builds the text of the standard error line and leaves writing it to the caller. A failure line
// puts the tool's name before the most specific cause it was handed, and a summary line gives the
// counts of a normal end.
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
  // A failed file operation wins: input and detail are then left out.
  if (failed) {
    line += "cannot ";
    line += failed->doing;
    line += ' ';
    line += with_quotes(failed->typed);
    if (!failed->resolved.empty()) line += " (" + failed->resolved + ")";
    line += ": ";
    line += failed->reason.empty() ? message : std::string_view(failed->reason);
  } else {
    // Place and detail can appear together, one before the message and one behind it.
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
  // Only 1 takes the singular, so zero reads "0 messages".
  line += ": " + std::to_string(messages) + (messages == 1 ? " message" : " messages");
  line += " converted, " + std::to_string(lines_read) + (lines_read == 1 ? " input line" : " input lines");
  line += " read, " + std::to_string(bytes_written) + (bytes_written == 1 ? " byte" : " bytes");
  line += " written to ";
  line += import_path;
  return line;
}
