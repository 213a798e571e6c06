// INETFEED: a file of Internet-style mail to the import file "C:\MAIL\mail.in".
#include "channel_output.h"
#include "channels.h"
#include "console.h"
#include "converter.h"
#include "fit_options.h"
#include "fit_run.h"
#include "run.h"

namespace {

constexpr ToolDescription kTool = {
    .name = "inetfeed",
    .module_name = "INETFEED",
    .about =
        "Convert a file of Internet-style mail into the import file C:\\MAIL\\mail.in.\n"
        "\n"
        "Reads the mail file INPUT (- for standard input), else the name typed at the\n"
        "prompt \"Input filenaam:\", where Ctrl+C shows *Break* (on a terminal, waits\n"
        "for a key). Writes MAIL/mail.in of the drive C: folder (see --version).\n",
    .options = kFitOptions,
    .own_statuses = "4 a mail skipped (--fit), ",
    .check_options = check_fit_options,
};

class InetChannelOutput : public ChannelOutput<> {
 public:
  // The screen is cleared and the counter line written anew for every line read.
  void show_count(Int count) override {
    clear_screen();
    show_text("Verwerking van record : ");
    show_number_line(count);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const Run run = start_run(kTool, argc, argv);
  clear_screen();
  const Text input_name = prompt_line("Input filenaam:", run.input);
  InetChannelOutput out;
  if (run.command.has("fit")) run_fit(run, gateway_call(run.command), input_name, out);
  open_input(run.input_file(input_name), kInput);
  open_output("C:\\MAIL\\mail.in", kImport);

  InetConverter converter(out);
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  converter.finish();
  finish_run(run, converter.messages(), kInput, kImport);
}
