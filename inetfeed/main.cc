// INETFEED: a file of Internet-style mail to the import file "C:\MAIL\mail.in".
#include "channels.h"
#include "console.h"
#include "converter.h"

namespace {

class ChannelOutput : public ConversionOutput {
 public:
  void write_line(std::string_view line) override { ::write_line(kImport, line); }
  // The screen is cleared and the counter line written anew for every line read.
  void show_count(Int count) override {
    clear_screen();
    show_text("Verwerking van record : ");
    show_number_line(count);
  }
};

}  // namespace

int main() {
  start_tool("INETFEED");
  clear_screen();
  const Text input_name = prompt_line("Input filenaam:");
  open_input(input_name, kInput);
  open_output("C:\\MAIL\\mail.in", kImport);

  ChannelOutput out;
  InetConverter converter(out);
  // Each line is taken before the next look at the input, while its view stands.
  while (!at_end(kInput)) converter.take(read_line_view(kInput));
  converter.finish();
  close_channel(kImport);
  close_channel(kInput);
  end_program();
}
