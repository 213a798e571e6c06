// Fuzz target: the outbound feed's reading of any forward file. Every message's mail is sent
// only to an Internet address, holds no NUL or CR byte and no line over 998 bytes, and every
// note back is one message the mail box takes as written.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import_check.h"
#include "outbound_mail.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto when = std::chrono::system_clock::time_point{};
  for (const ForwardMessage& m : forward_messages(file)) {
    std::string why;
    const std::optional<OutboundMail> mail = outbound_mail(m, "gate.example.nl", when, why);
    if (mail) {
      if (!is_internet_address(mail->recipient)) finding("recipient");
      if (mail->bytes.find_first_of(std::string_view("\0\r", 2)) != std::string::npos) finding("NUL or CR");
      std::size_t start = 0;
      while (start < mail->bytes.size()) {
        std::size_t end = mail->bytes.find('\n', start);
        if (end == std::string::npos) end = mail->bytes.size();
        if (end - start > 998) finding("line over 998 bytes");
        start = end + 1;
      }
    } else if (why.empty()) {
      finding("no reason");
    }
    const std::string note = note_for(m, why.empty() ? file.substr(0, 300) : why);
    BidSet seen;
    std::vector<Verdict> verdicts;
    ImportCheck check(seen, [&](const Verdict& v) { verdicts.push_back(v); });
    check.add(note);
    check.finish();
    // A sender the mail box wrote is a call; a note to anything else is not asked to arrive.
    const std::string call = sender_call(m);
    const bool is_call = !call.empty() && call.size() <= 6 &&
                         call.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") == std::string::npos;
    if (verdicts.size() != 1 || (is_call && verdicts[0].outcome != Outcome::imported))
      finding("note not taken as written");
  }
  return 0;
}
