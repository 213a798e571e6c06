// The values of --fit and its options.
#include "fit_options.h"

#include <algorithm>

namespace {

// Judges the --fit options of a parsed command line and turns them into the values the run uses.
// check_fit_options gives the first complaint as text, or an empty string. The functions that
// build values do not judge them again, so the check has to come first: call_of yields an empty
// string for a text that is no call, and that would pass on as a gateway call or a group. Nothing
// is kept between calls.
constexpr std::string_view kBadCall =
    ": a call is 1 to 6 letters and digits, as the mail box takes a sender";

// A value as a usage error quotes it: a control byte goes out as "?".
std::string shown(std::string_view value) {
  std::string out = "'";
  // The cast keeps bytes from 0x80 up as they are; with a signed char they would compare below a
  // blank and turn into "?".
  for (const char c : value) out += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? '?' : c;
  return out + "'";
}

bool is_domain(std::string_view domain) {
  const auto letter_or_digit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  // any_of refuses "." and the empty text, which all_of alone would let through.
  return std::any_of(domain.begin(), domain.end(), letter_or_digit) &&
         std::all_of(domain.begin(), domain.end(), [](char c) {
           return c > ' ' && c < 0x7F && c != '@' && c != '%' && c != ',';
         });
}

}  // namespace

std::string check_fit_options(const CommandLine& command) {
  for (const std::string& call : command.every("call")) {
    if (fit::call_of(call).empty()) return "--call " + shown(call) + std::string(kBadCall);
  }
  for (const std::string& value : command.every("domain")) {
    for (const std::string& domain : fit::list_words(value)) {
      if (!is_domain(domain)) return "--domain " + shown(domain) + ": no mail domain";
    }
    // A value that yields no words skips the loop above and is refused here; --bulletins has no
    // such rule.
    if (fit::list_words(value).empty()) return "--domain " + shown(value) + ": no mail domain";
  }
  for (const std::string& value : command.every("bulletins")) {
    for (const std::string& group : fit::list_words(value)) {
      if (fit::call_of(group).empty()) {
        return "--bulletins " + shown(group) +
               ": a group is 1 to 6 letters and digits, as the mail box takes an addressee";
      }
    }
  }
  // Values are judged before combinations, so a bad --call is reported even when --fit is missing
  // too.
  for (const char* option : {"call", "domain"}) {
    if (command.has(option) && !command.has("fit"))
      return "option '--" + std::string(option) + "' is an option of --fit";
  }
  for (const char* option : {"senders", "bulletins", "authserv-id", "sender", "recipient"}) {
    if (command.has(option) && !command.has("domain"))
      return "option '--" + std::string(option) + "' is an option of --domain";
  }
  if (command.has("sender") && !command.has("recipient"))
    return "option '--sender' needs a --recipient";
  return {};
}

std::string gateway_call(const CommandLine& command) {
  const std::optional<std::string> call = command.last("call");
  return call ? fit::call_of(*call) : std::string(fit::kDefaultCall);
}

bool addresses_mail(const CommandLine& command) { return command.has("domain"); }

fit::Addressing addressing_of(const CommandLine& command) {
  fit::Addressing rules;
  for (const std::string& value : command.every("domain")) {
    for (std::string domain : fit::list_words(value)) {
      std::transform(domain.begin(), domain.end(), domain.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      });
      // One final dot goes, so "GW.Example.NL." becomes "gw.example.nl".
      if (domain.ends_with('.')) domain.pop_back();
      rules.domains.push_back(std::move(domain));
    }
  }
  for (const std::string& value : command.every("bulletins")) {
    for (const std::string& group : fit::list_words(value))
      rules.bulletins.push_back(fit::call_of(group));
  }
  rules.authserv_id = command.last("authserv-id").value_or("");
  rules.gateway_call = gateway_call(command);
  return rules;
}
