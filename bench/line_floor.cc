// What the shared layer alone costs: a converter's run with no conversion. With the mode
// "copy" every line read is written to mail.in as it stands, with CR LF, through the same
// channels, line reader and hand-over as the converters; with "read" the lines are read and
// nothing is written. Timed beside the tools and dd by bench/measure.py:
//   printf 'IN\r' | line_floor copy
#include <cstring>

#include "channels.h"
#include "console.h"
#include "conversion_output.h"
#include "run.h"

namespace {

constexpr ToolDescription kTool = {
    .name = "line_floor",
    .module_name = "LINEFLOOR",
    .about = "Reads INPUT's lines and writes them to mail.in (copy) or nowhere (read).\n",
};

}  // namespace

int main(int argc, char** argv) {
  // The mode goes first and is not one of the run's arguments.
  const bool copy = argc > 1 && std::strcmp(argv[1], "copy") == 0;
  if (argc > 1) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  const Run run = start_run(kTool, argc, argv);
  const Text input_name = prompt_line("Input filenaam:", run.input);
  open_input(run.input_file(input_name), kInput);
  open_output("mail.in", kImport);
  long long lines = 0;
  if (copy) {
    while (!at_end(kInput)) write_line(kImport, read_line_view(kInput));
  } else {
    while (!at_end(kInput)) {
      (void)read_line_view(kInput);
      ++lines;
    }
  }
  finish_run(run, copy ? 0 : lines, kInput, kImport);
}
