// The values of --fit, --call and --max-text.
#include "fit_options.h"

namespace {

// The number the text gives, 0 when it is none or lies beyond the limit.
std::size_t byte_count(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  std::size_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count <= kMaxTextLimit ? count : 0;
}

}  // namespace

std::string check_fit_options(const CommandLine& command) {
  for (const std::string& call : command.every("call")) {
    if (fit::call_of(call).empty()) {
      return "--call '" + call +
             "': a call is 1 to 6 letters and digits, as the mail box takes a sender";
    }
  }
  for (const std::string& bytes : command.every("max-text")) {
    if (byte_count(bytes) == 0) {
      return "--max-text '" + bytes + "': a number of bytes from 1 to " +
             std::to_string(kMaxTextLimit);
    }
  }
  if (command.has("call") && !command.has("fit")) return "option '--call' is an option of --fit";
  if (command.has("max-text") && !command.has("fit")) {
    return "option '--max-text' is an option of --fit";
  }
  return {};
}

std::string gateway_call(const CommandLine& command) {
  const std::optional<std::string> call = command.last("call");
  return call ? fit::call_of(*call) : std::string(fit::kDefaultCall);
}

std::size_t max_text(const CommandLine& command) {
  const std::optional<std::string> bytes = command.last("max-text");
  return bytes && byte_count(*bytes) > 0 ? byte_count(*bytes) : fit::kDefaultMaxText;
}
