// INETFEED: a file of Internet-style mail to the import file "C:\MAIL\mail.in".
#include "channel_output.h"
#include "channels.h"
#include "command_line.h"
#include "console.h"
#include "diagnostic.h"
#include "converter.h"
#include "fit_options.h"
#include "fit_run.h"

namespace {

class InetChannelOutput : public ChannelOutput<> {
 public:
  // The screen is cleared and the counter line written anew for every line read.
  void show_count(Int count) override {
    messages.shown(count);
    clear_screen();
    show_text("Verwerking van record : ");
    show_number_line(count);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const FitOptions fit = read_fit_options(argc, argv);
  const CommandLine command = start_tool("INETFEED", argc, argv);
  clear_screen();
  const Text input_name = prompt_line("Input filenaam:", command.input);
  InetChannelOutput out;
  if (fit.fit) run_fit(command, fit, input_name, out);
  open_input(input_name, kInput);
  open_output("C:\\MAIL\\mail.in", kImport);

  InetConverter converter(out);
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  converter.finish();
  close_channel(kImport);
  close_channel(kInput);
  // Every "Date:" line but the first raises the counter, and the last message has its "/EX"
  // from finish: one message more than the counter, once a line was read.
  report_conversion(command, out.messages.total() + (out.messages.times_shown() > 0 ? 1 : 0),
                    kInput, kImport);
  end_program();
}
