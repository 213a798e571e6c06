// The --fit form's run: the input's bytes through the converter, then the end with its status.
#include "fit_run.h"

#include <unistd.h>

#include <cerrno>

#include <string>

#include "channels.h"
#include "diagnostic.h"
#include "failure.h"
#include "fit_converter.h"

namespace {

// Standard error is written as each mail is skipped, whole lines in one call each.
void write_error_line(const std::string& line) {
  const char* bytes = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void run_fit(const CommandLine& command, const FitOptions& options, const Text& input_name,
             ConversionOutput& out) {
  open_input(input_name == "-" ? Text("/dev/stdin") : input_name, kInput);
  open_output("C:\\MAIL\\mail.in", kImport);

  FitConverter converter(out, options.call, [&](const SkippedMail& mail) {
    write_error_line(tool_name() + ": " + std::string(input_name) + " line " +
                     std::to_string(mail.line) + ": mail " + std::to_string(mail.number) +
                     " skipped: " + mail.reason + "\n");
  });
  static char block[64 * 1024];
  while (const std::size_t got = read_bytes(kInput, block, sizeof block)) {
    converter.add(std::string_view(block, got));
  }
  converter.finish();
  close_channel(kImport);
  close_channel(kInput);
  if (command.verbose) {
    const ClosedChannel import = closed_channel(kImport);
    set_exit_line(summary_line(tool_name(), converter.converted(), converter.lines_read(),
                               import.bytes_written, import.full_name));
  }
  end_process(converter.skipped() > 0 ? 3 : 0);
}
