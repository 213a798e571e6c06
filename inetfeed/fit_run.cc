// The --fit form's run: the input's bytes through the converter, then the end with its status.
#include "fit_run.h"

#include <unistd.h>

#include <string>

#include "channels.h"
#include "files.h"
#include "fit_converter.h"
#include "fit_options.h"
#include "run_end.h"

namespace {

// The senders file's bytes, or why it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& why) {
  files::OpenFile file;
  if (files::open_for_reading(path, file) != kNoError) {
    why = files::last_failure_reason();
    return false;
  }
  char block[16 * 1024];
  std::size_t got = 0;
  bool ok = true;
  while (ok) {
    if (files::read_some(file.fd, block, sizeof block, got) != kNoError) {
      why = files::last_failure_reason();
      ok = false;
    } else if (got == 0) {
      break;
    } else if (bytes.size() > 4 * 1024 * 1024) {
      why = "longer than 4 MiB";
      ok = false;
    } else {
      bytes.append(block, got);
    }
  }
  (void)files::close_file(file.fd);
  return ok;
}

// The gateway's addressing from the command line, its senders file read; a file that cannot
// be read or holds a fault ends the run before anything is opened, as a usage error does.
FitAddressing addressing_from(const CommandLine& command) {
  FitAddressing addressing;
  addressing.rules = addressing_of(command);
  if (const std::optional<std::string> path = command.last("senders")) {
    std::string bytes, why;
    if (read_whole_file(*path, bytes, why)) why = fit::read_senders(bytes, addressing.rules.senders);
    if (!why.empty()) {
      end_run(RunEnd{.status = 2,
                     .line = std::string(tool_name()) + ": --senders " + *path + ": " + why});
    }
  }
  addressing.has_envelope = command.has("recipient");
  addressing.sender = command.last("sender").value_or("");
  // A null sender, as a mail server hands it to a program.
  if (addressing.sender == "<>" || addressing.sender == "MAILER-DAEMON") addressing.sender.clear();
  addressing.recipients = command.every("recipient");
  return addressing;
}

}  // namespace

void run_fit(const Run& run, const std::string& gateway_call, const Text& input_name,
             ConversionOutput& out) {
  const bool addresses = addresses_mail(run.command);
  const FitAddressing addressing = addresses ? addressing_from(run.command) : FitAddressing{};
  open_input(run.input_file(input_name), kInput);
  open_output("C:\\MAIL\\mail.in", kImport);

  FitConverter converter(
      out, gateway_call,
      [&](const SkippedMail& mail) {
        // Written as each mail is skipped; a standard error that takes no bytes changes nothing.
        const std::string line = std::string(tool_name()) + ": " + input_name + " line " +
                                 std::to_string(mail.line) + ": mail " +
                                 std::to_string(mail.number) + " skipped: " + mail.reason + "\n";
        (void)files::write_all(STDERR_FILENO, line.data(), line.size());
      },
      addresses ? &addressing : nullptr);
  static char block[64 * 1024];
  while (const std::size_t got = read_bytes(kInput, block, sizeof block)) {
    converter.add(std::string_view(block, got));
  }
  converter.finish();
  int status = converter.skipped() > 0 ? kMailSkippedStatus : 0;
  if (addressing.has_envelope) {
    // One mail from a mail server: its status tells the server to bounce it, and why.
    status = converter.first_refusal();
    if (status == 0 && converter.converted() == 0) {
      const std::string line = std::string(tool_name()) + ": " + input_name + ": no mail\n";
      (void)files::write_all(STDERR_FILENO, line.data(), line.size());
      status = fit::kBadMailStatus;
    }
  }
  finish_run(run, converter.converted(), converter.lines_read(), status, kInput, kImport);
}
