// MIRFEED1: a QUORMAX host export file to an import file for the Mireon network.
#include "channel_output.h"
#include "channels.h"
#include "command_line.h"
#include "configuration.h"
#include "console.h"
#include "diagnostic.h"
#include "converter.h"

namespace {

// The routing lines of an unproto message are shown on row 2.
class MirChannelOutput : public ChannelOutput<MirOutput> {
 public:
  void show_routing_line(std::string_view line) override {
    locate(2, 1);
    show_line(line);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = start_tool("MIRFEED1", argc, argv);
  clear_screen();
  show_line("QUORMAX Export to Mireon");
  const Text input_name = prompt_line("Input filenaam:", command.input);
  // Before either file of the conversion is opened, so a rejected file touches no output.
  const Configuration config = read_configuration();
  open_input(input_name, kInput);
  open_output(config.output_path, kImport);
  clear_screen();
  show_text("Verwerking van record : ");
  show_number_line(0);

  MirChannelOutput out;
  MirConverter converter(config, out);
  converter.start();
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  close_channel(kImport);
  close_channel(kInput);
  report_conversion(command, out.messages.total(), kInput, kImport);
  end_program();
}
