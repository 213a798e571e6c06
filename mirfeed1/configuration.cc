// Reading MIRFEED1's settings file.
#include "configuration.h"

#include <string>

#include "channels.h"
#include "console.h"
#include "run_end.h"

namespace {

// Turns the settings file into a Configuration by feeding its lines to a small state machine. A
// keyword line selects the member that the next line fills, and the text header line opens a
// section that lasts until the file ends. read_configuration() drives this through channel 1 for
// as long as the state is `reading`. A rejected file is reported twice, as a screen message and as
// a more exact line passed to end_run().
struct Entry {
  std::string_view keyword;
  Text Configuration::*value;
};

// Tested in this order; a keyword line may go on behind its keyword with anything at all.
constexpr Entry kEntries[] = {
    {"#CB-CALL", &Configuration::cb_call},
    {"#OUTPUT", &Configuration::output_path},
    {"#ROUTE", &Configuration::route},
};
constexpr std::string_view kTextHeader = "#TEXTHEADER";

// A rejected file is no conversion: the exit status says so to a script that runs the tool.
constexpr int kRejectedStatus = 1;

}  // namespace

ConfigurationState ConfigurationReader::take(const Text& line) {
  // Tested before anything else, so a value may look like a keyword: "#ROUTE" followed by
  // "#OUTPUT" sets the route to "#OUTPUT".
  if (pending_value_ != nullptr) {
    values_.*pending_value_ = line;
    pending_value_ = nullptr;
    return ConfigurationState::reading;
  }
  if (in_text_headers_) {
    // Counted before the test: the sixth line makes 6 > 5 and is rejected without being stored.
    ++text_header_count_;
    if (text_header_count_ > kMaxTextHeaderLines) return ConfigurationState::too_many_rejected;
    values_.text_header_lines.push_back(line);
    return ConfigurationState::reading;
  }
  for (const Entry& entry : kEntries) {
    if (starts_with(line, entry.keyword)) {
      pending_value_ = entry.value;
      return ConfigurationState::reading;
    }
  }
  if (starts_with(line, kTextHeader)) {
    in_text_headers_ = true;
    return ConfigurationState::reading;
  }
  return ConfigurationState::syntax_rejected;
}

ConfigurationState ConfigurationReader::end_of_file() const {
  // Only the text header section may end the file, even with no lines in it; an empty file is
  // therefore a syntax rejection.
  return in_text_headers_ ? ConfigurationState::accepted : ConfigurationState::syntax_rejected;
}

std::string refusal_line(ConfigurationState state, std::string_view full_name,
                         long long lines_read, bool at_end) {
  std::string line = "MIRFEED.CFG (" + std::string(full_name) + ") refused: ";
  const std::string number = std::to_string(lines_read);
  switch (state) {
    case ConfigurationState::syntax_rejected:
      // At the end of the file no line is at fault, so the wording tells an empty file from one
      // lacking its section; otherwise the last line read is the culprit.
      if (at_end && lines_read == 0) return line + "the file is empty";
      if (at_end) return line + "it ends after line " + number + " with no #TEXTHEADER line";
      return line + "line " + number + " is no keyword line (#CB-CALL, #OUTPUT, #ROUTE, " +
             "#TEXTHEADER)";
    case ConfigurationState::too_many_rejected:
      return line + "line " + number + " is text header line " +
             std::to_string(kMaxTextHeaderLines + 1) + ", " +
             std::to_string(kMaxTextHeaderLines) + " at most";
    case ConfigurationState::reading:
    case ConfigurationState::accepted:
      break;
  }
  return {};
}

std::string_view rejection_message(ConfigurationState state) {
  switch (state) {
    case ConfigurationState::syntax_rejected:
      return "Sorry maar de CFG-file syntax klopt niet (zie doc file)";
    case ConfigurationState::too_many_rejected:
      return " Sorry maar U heeft teveel regels voor de textheaders (max 5)";
    case ConfigurationState::reading:
    case ConfigurationState::accepted:
      break;
  }
  return {};
}

Configuration read_configuration() {
  open_input("MIRFEED.CFG", 1);
  ConfigurationReader reader;
  ConfigurationState state = ConfigurationState::reading;
  Text line;
  bool ended = false;
  while (state == ConfigurationState::reading) {
    // The order of the two tests matters: for a value line the end of the file is not asked for.
    if (reader.value_line_next() || !at_end(1)) {
      read_line(1, line);
      state = reader.take(line);
    } else {
      ended = true;
      state = reader.end_of_file();
    }
  }
  close_channel(1);
  if (state != ConfigurationState::accepted) {
    show_line(rejection_message(state));
    // Asked for after the close, this still gives the name and line count needed for the refusal.
    const ClosedChannel file = closed_channel(1);
    end_run({.status = kRejectedStatus,
             .line = std::string(tool_name()) + ": " +
                     refusal_line(state, file.full_name, file.lines_read, ended),
});
  }
  return reader.values();
}
