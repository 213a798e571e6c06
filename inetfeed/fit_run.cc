// The --fit form's run: the input's bytes through the converter, then the end with its status.
#include "fit_run.h"

#include <unistd.h>

#include <string>

#include "channels.h"
#include "files.h"
#include "fit_converter.h"
#include "run_end.h"

void run_fit(const Run& run, const std::string& gateway_call, std::size_t max_text,
             const Text& input_name, ConversionOutput& out) {
  open_input(run.input_file(input_name), kInput);
  open_output("C:\\MAIL\\mail.in", kImport);

  FitConverter converter(out, gateway_call, [&](const SkippedMail& mail) {
    // Written as each mail is skipped; a standard error that takes no bytes changes nothing.
    const std::string line = std::string(tool_name()) + ": " + input_name + " line " +
                             std::to_string(mail.line) + ": mail " + std::to_string(mail.number) +
                             " skipped: " + mail.reason + "\n";
    (void)files::write_all(STDERR_FILENO, line.data(), line.size());
  }, max_text);
  static char block[64 * 1024];
  while (const std::size_t got = read_bytes(kInput, block, sizeof block)) {
    converter.add(std::string_view(block, got));
  }
  converter.finish();
  finish_run(run, converter.converted(), converter.lines_read(),
             converter.skipped() > 0 ? kMailSkippedStatus : 0, kInput, kImport);
}
