// ORIFEED1: a QUORMAX host export file to the import file "mail.in".
#include "channel_output.h"
#include "channels.h"
#include "console.h"
#include "converter.h"
#include "run.h"

namespace {

constexpr ToolDescription kTool = {
    .name = "orifeed1",
    .module_name = "ORIFEED1",
    .about =
        "Convert a QUORMAX host export file into the mail box import file mail.in.\n"
        "\n"
        "Reads the export file INPUT (- for standard input); without INPUT it asks for\n"
        "the name at the prompt \"Input filenaam:\" (printf 'export.txt\\r' | orifeed1).\n"
        "Ctrl+C there shows *Break* and, on a terminal, waits for a key.\n"
        "Writes mail.in in the current folder, created or emptied. Every line written\n"
        "ends in CR LF. Input files may have CR LF or LF line ends.\n",
};

}  // namespace

int main(int argc, char** argv) {
  const Run run = start_run(kTool, argc, argv);
  clear_screen();
  show_line("QUORMAX Export naar Orgineel import");
  const Text input_name = prompt_line("Input filenaam:", run.input);
  open_input(run.input_file(input_name), kInput);
  open_output("mail.in", kImport);
  clear_screen();
  show_text("Verwerking van record : ");
  show_number_line(0);

  ChannelOutput<> out;
  OriConverter converter(out);
  converter.start();
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  finish_run(run, converter.messages(), kInput, kImport);
}
