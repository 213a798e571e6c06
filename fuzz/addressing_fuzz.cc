// The gateway's addressing on any bytes: a recipient, an envelope sender, an Authentication-
// Results field and a senders file drawn from the input. A recipient taken must give a send
// line the mail box takes as written; nothing may read outside what it is given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "addressing.h"
#include "import_check.h"

namespace {

// The input's next part, up to a NUL byte.
std::string_view next_part(std::string_view& input) {
  const std::size_t end = input.find('\0');
  const std::string_view part = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view recipient = next_part(input);
  const std::string_view sender = next_part(input);
  const std::string field(next_part(input));
  const std::string_view senders_file = next_part(input);

  fit::Addressing rules;
  rules.domains = {"gw.example.nl"};
  rules.bulletins = {"ALL", "NEWS"};
  rules.authserv_id = "mx.gw.example.nl";
  rules.gateway_call = "PI8GW";
  (void)fit::read_senders(senders_file, rules.senders);
  for (const auto& [address, call] : rules.senders) {
    if (call.empty() || call.size() > 6) std::abort();
  }
  (void)fit::authenticates(field, rules.authserv_id, sender);

  const fit::MailAddressing mail =
      fit::address_mail({std::string(recipient)}, sender, sender, {field}, rules);
  if ((mail.status == 0) == mail.addressees.empty()) std::abort();
  if (mail.status != 0 && mail.reason.empty()) std::abort();
  for (const fit::Addressee& to : mail.addressees) {
    const std::string line = fit::addressed_send_line(to, mail.from_call, "B1");
    const SendFields written = written_fields(line);
    const SendFields read = read_fields(line);
    if (!refusals(read).empty() || written.to != read.to || written.route != read.route ||
        written.from != read.from) {
      std::abort();
    }
  }
  return 0;
}
