// ORIFEED1: a QUORMAX host export file to the import file "mail.in".
#include "channel_output.h"
#include "channels.h"
#include "command_line.h"
#include "console.h"
#include "diagnostic.h"
#include "converter.h"

int main(int argc, char** argv) {
  const CommandLine command = start_tool("ORIFEED1", argc, argv);
  clear_screen();
  show_line("QUORMAX Export naar Orgineel import");
  const Text input_name = prompt_line("Input filenaam:", command.input);
  open_input(input_name, kInput);
  open_output("mail.in", kImport);
  clear_screen();
  show_text("Verwerking van record : ");
  show_number_line(0);

  ChannelOutput<> out;
  OriConverter converter(out);
  converter.start();
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  close_channel(kImport);
  close_channel(kInput);
  report_conversion(command, out.messages.total(), kInput, kImport);
  end_program();
}
