// Fuzz target: INETFEED's line handling over any input file, read in pieces of any size, writes,
// shows and stops exactly as the plain reading of the conversion says.
#include <cstddef>
#include <cstdint>

#include "converter.h"
#include "judge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::catch_stops();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  reference::Run got;
  fuzz::Transcript<> out(got);
  InetConverter converter(out);
  fuzz::convert_in_memory(
      input, got, [] {}, [&](std::string_view line) { converter.take(line); },
      [&] { converter.finish(); });
  got.messages = converter.messages();
  fuzz::expect_same(reference::inetfeed(input), got);
  return 0;
}
