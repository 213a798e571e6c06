// Fuzz target: mailfeed-run's readings of the operator's files. The first byte chooses: even, the
// rest is a feed's settings; odd, it is a MIRFEED.CFG. Settings that are taken hold a known tool,
// absolute paths without control bytes and numbers in range; a refusal names the file and
// shows no raw control byte. An #OUTPUT that is taken is a plain file name of the run folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "run_steps.h"
#include "settings.h"

namespace {

void check(bool good) {
  if (!good) std::abort();
}

bool clean(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool absolute_and_clean(std::string_view path) { return !path.empty() && path[0] == '/' && clean(path); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string error;
  if ((data[0] & 1) == 0) {
    const std::optional<Settings> s = read_settings(bytes, "feed", "feed.conf", error);
    if (!s) {
      check(error.starts_with("feed.conf") && clean(error));
      return 0;
    }
    check(s->tool == "orifeed1" || s->tool == "mirfeed1" || s->tool == "inetfeed");
    check(absolute_and_clean(s->import_file) && absolute_and_clean(s->export_file));
    check(s->import_file != s->export_file);
    check(s->archive.empty() || absolute_and_clean(s->archive));
    check(s->tool != "mirfeed1" || absolute_and_clean(s->mirfeed_cfg));
    check(s->settle >= 0 && s->settle <= kMostSettle);
    check(!s->wait || (*s->wait >= 0 && *s->wait <= kMostWait));
    check(s->tool == "inetfeed" || (!s->fit && s->call.empty()));
    check(s->call.empty() || (s->fit && s->call.size() <= 6 && clean(s->call)));
    return 0;
  }
  const std::optional<std::string> output = mirfeed_output(bytes, error);
  if (!output) {
    check(!error.empty());
    return 0;
  }
  check(!output->empty() && clean(*output) && *output != "." && *output != "..");
  check(output->find_first_of("/\\:*?") == std::string::npos);
  return 0;
}
