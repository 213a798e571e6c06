// A record counter redrawn for every line, as a converter does it: clear_screen, the label,
// the count. Run it on a terminal and with standard output redirected and compare the times.
#include <cstdlib>

#include "channels.h"
#include "console.h"
#include "text.h"

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  set_run_names("INETFEED", "inetfeed");
  start_console();
  Int counter = 0;
  for (long line = 0; line < lines; ++line) {
    clear_screen();
    show_text("Verwerking van record : ");
    show_number_line(counter);
    counter = wrapped_increment(counter);
  }
  end_program();
}
