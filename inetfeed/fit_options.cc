// The values of --fit and --call.
#include "fit_options.h"

std::string check_fit_options(const CommandLine& command) {
  // Earlier values are checked too, though gateway_call uses only the last.
  for (const std::string& call : command.every("call")) {
    if (fit::call_of(call).empty()) {
      return "--call '" + call +
             "': a call is 1 to 6 letters and digits, as the mail box takes a sender";
    }
  }
  if (command.has("call") && !command.has("fit")) return "option '--call' is an option of --fit";
  return {};
}

std::string gateway_call(const CommandLine& command) {
  const std::optional<std::string> call = command.last("call");
  // Relies on check_fit_options having passed: call_of makes "ab1c" into "AB1C" but a bad call
  // into an empty sender.
  return call ? fit::call_of(*call) : std::string(fit::kDefaultCall);
}
