// The one line a tool writes on standard error, for a person or a log to act on: what stopped
// it at a failure stop, or with -v what a normal end converted. Text only: the run's end
// writes it, once the terminal has been handed back.
#pragma once

#include <string>
#include <string_view>

/// A file operation that failed, as the channels hand it to the failure stop.
struct FailedFileOperation {
  std::string_view doing;  // "open input", "read input", "open output", "write output"
  std::string typed;       // the name as the tool was given it
  std::string resolved;    // its full name; empty when the name could not be resolved
  std::string reason;      // the system's own words; empty when no system call failed
};

/// What a failure stop is handed along with its error number for the line on standard error:
/// the file operation that failed, or what else happened, put behind the message.
struct FailureContext {
  const FailedFileOperation* file = nullptr;
  std::string_view detail = {};
};

/// Where the conversion stands in its input: the input channel's name as given and the number
/// of lines read from it.
struct InputPlace {
  std::string typed;
  long long lines_read = 0;
};

/// The line of a failure stop (without its line end): the tool, then the failed file
/// operation with the file as typed and as resolved and the system's own words (or the
/// message when no system call failed); without one, the input and its line number, or the
/// detail noted; without either, the message alone.
std::string failure_line(std::string_view tool, std::string_view message,
                         const FailedFileOperation* failed, const InputPlace* input,
                         std::string_view detail = {});

/// The line of -v at a normal end.
std::string summary_line(std::string_view tool, long long messages, long long lines_read,
                         long long bytes_written, std::string_view import_path);
