// The one line a tool writes on standard error, for a person or a log to act on: what stopped
// it at a failure stop, or with -v what a normal end converted. It is written at exit, once
// the terminal has been handed back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure.h"
#include "text.h"

/// A file operation that failed, as the channels note it just before its failure stop.
struct FailedFileOperation {
  std::string_view doing;  // "open input", "read input", "open output", "write output"
  std::string typed;       // the name as the tool was given it
  std::string resolved;    // its full name; empty when the name could not be resolved
  std::string reason;      // the system's own words; empty when no system call failed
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

/// The messages a conversion has counted, from its record counter as shown: the counter goes
/// up by one at a time from 0 and passes from 32767 to -32768, the count goes on.
class MessageCount {
 public:
  void shown(Int counter) {
    total_ += static_cast<std::uint16_t>(counter - last_);
    last_ = counter;
    ++times_shown_;
  }
  long long total() const { return total_; }
  long long times_shown() const { return times_shown_; }

 private:
  Int last_ = 0;
  long long total_ = 0;
  long long times_shown_ = 0;
};

/// Noted by the channels right before the failure stop of a file operation.
void note_failed_file_operation(FailedFileOperation failed);

/// Noted right before a failure stop that no file operation explains: what happened, put
/// behind the message.
void note_failure_detail(std::string detail);

/// The input channel that a failure without a file operation names; the channels hand theirs
/// over when the first one opens. False when no input is open.
using InputPlaceSource = bool (*)(InputPlace& place);
void set_input_place_source(InputPlaceSource source);

/// Called by failure_stop: the line for standard error of this failure.
void set_failure_line(Error error);

/// The line for standard error at exit, replacing any before it.
void set_exit_line(std::string line);

/// Writes the exit line, if one is set, to standard error. Registered with atexit before the
/// console takes the terminal, so that it runs after the terminal is given back.
void write_exit_line();

/// The tool's name on standard error: the module name in small letters ("orifeed1").
std::string tool_name();
