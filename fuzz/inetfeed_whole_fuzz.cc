// Fuzz target: INETFEED run whole on any input file, and its line handling over the same bytes
// in memory read in pieces of any size. Both end the same way (a normal end, or the failure
// stop of a line cut short or a message identifier whose places do not fit) and
// "C:\MAIL\mail.in" holds exactly the lines that the line handling wrote.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "converter.h"
#include "fuzz_harness.h"

int inetfeed_main(int argc, char** argv);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ToolRun::enter_own_folder("inetfeed");
  ::mkdir("drive_c", 0755);
  ::mkdir("drive_c/MAIL", 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  fuzz::MemoryOutput out;
  const fuzz::Outcome expected = fuzz::run_in_memory([&] {
    fuzz::MemorySource source(input, fuzz::fill_sizes_of(input));
    LineReader reader(source);
    InetConverter converter(out);
    fuzz::each_line(reader, [&](const Text& line) { converter.take(line); });
    converter.finish();
  });
  if (expected.status != -1 &&
      !(expected.status == 255 && fuzz::one_of(expected.message, {"Illegal function call",
                                                                  "Overflow"}))) {
    fuzz::finding("line handling ended with status " + std::to_string(expected.status) + " '" +
                  expected.message + "'");
  }

  fuzz::clear_folder();
  ::unlink("drive_c/MAIL/mail.in");
  fuzz::write_file("IN.TXT", input);
  std::string screen;
  const fuzz::Outcome got = fuzz::ToolRun::run(inetfeed_main, "IN.TXT\r", screen);
  const int want_status = expected.status == -1 ? 0 : 255;
  if (got.status != want_status || got.message != expected.message) {
    fuzz::finding("the tool ended with status " + std::to_string(got.status) + " '" +
                  got.message + "', its line handling with '" + expected.message + "'");
  }
  if (fuzz::read_file("drive_c/MAIL/mail.in") != out.bytes) {
    fuzz::finding("mail.in is not what was written");
  }
  return 0;
}
