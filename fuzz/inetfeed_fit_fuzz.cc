// Fuzz target: INETFEED's --fit conversion on any bytes, fed at once and in pieces of sizes
// drawn from the input. Every mail is converted or skipped with its place and reason, both
// feedings give the same lines, and the mail box's reading of them (mailfeed_check) takes every
// converted mail as written, but for a repeat of an earlier mail's BID, which it drops.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fit_converter.h"
#include "fuzz_harness.h"
#include "import_check.h"

namespace {

struct Run {
  std::string bytes;
  long long converted = 0, skipped = 0;
};

Run convert(std::string_view input, const std::vector<std::size_t>& sizes) {
  fuzz::MemoryOutput out;
  FitConverter converter(out, "INET", [](const SkippedMail& mail) {
    if (mail.number < 1 || mail.line < 1 || mail.reason.empty()) {
      fuzz::finding("a mail skipped without its place or reason");
    }
  });
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t size = sizes.empty() ? input.size() : sizes[i % sizes.size()];
    converter.add(input.substr(at, size));
    at += size;
  }
  converter.finish();
  return {out.bytes, converter.converted(), converter.skipped()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Run whole = convert(input, {});
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 8 && i < input.size(); ++i) {
    sizes.push_back(1 + static_cast<unsigned char>(input[i]) % 97);
  }
  const Run pieces = convert(input, sizes);
  if (pieces.bytes != whole.bytes || pieces.skipped != whole.skipped) {
    fuzz::finding("fed in pieces, the input gives other messages");
  }

  BidSet seen;
  long long messages = 0;
  ImportCheck check(seen, [&](const Verdict& v) {
    ++messages;
    if (v.outcome == Outcome::imported) return;
    const bool repeat = v.outcome == Outcome::dropped && v.reasons.size() == 1 &&
                        v.reasons[0].ends_with("came before");
    if (!repeat)
      fuzz::finding("message " + std::to_string(v.number) +
                    " not taken as written: " + v.send_line);
  });
  check.add(whole.bytes);
  check.finish();
  if (messages != whole.converted) fuzz::finding("the mail box reads another number of messages");
  return 0;
}
