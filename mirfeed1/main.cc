// MIRFEED1: a QUORMAX host export file to an import file for the Mireon network.
#include "channel_output.h"
#include "channels.h"
#include "configuration.h"
#include "console.h"
#include "converter.h"
#include "run.h"

namespace {

constexpr ToolDescription kTool = {
    .name = "mirfeed1",
    .module_name = "MIRFEED1",
    .about =
        "Convert a QUORMAX host export file into an import file for the Mireon network.\n"
        "\n"
        "Reads MIRFEED.CFG in the current folder, then the export file INPUT (- for\n"
        "standard input); without INPUT it asks for the name at the prompt \"Input\n"
        "filenaam:\" (printf 'export.txt\\r' | mirfeed1). Ctrl+C there shows *Break*\n"
        "and, on a terminal, waits for a key. Writes the import file that #OUTPUT in\n"
        "MIRFEED.CFG names, created or emptied, every line ended in CR LF.\n",
    .own_statuses = "1 MIRFEED.CFG refused, ",
};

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
  const Run run = start_run(kTool, argc, argv);
  clear_screen();
  show_line("QUORMAX Export to Mireon");
  const Text input_name = prompt_line("Input filenaam:", run.input);
  // Before either file of the conversion is opened, so a rejected file touches no output.
  const Configuration config = read_configuration();
  open_input(run.input_file(input_name), kInput);
  open_output(config.output_path, kImport);
  clear_screen();
  show_text("Verwerking van record : ");
  show_number_line(0);

  MirChannelOutput out;
  MirConverter converter(config, out);
  converter.start();
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  finish_run(run, converter.messages(), kInput, kImport);
}
