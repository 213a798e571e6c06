// The notes of a converter's run and their comparison with the reference's.
#include "judge.h"

#include <vector>

namespace fuzz {

// The hook throws instead of letting the process end, so a stop unwinds out of the conversion with
// its status and the fuzzer can go on.
void catch_stops() {
  set_exit_hook([](int status) { throw ToolEnded{status}; });
}

// Keeps a copy of the bytes, as the view may not outlast the call.
void note_line(reference::Run& run, std::string_view line) { run.written.emplace_back(line); }

void note_count(reference::Run& run, Int count) {
  run.screen.push_back("count " + std::to_string(count));
}

// Shares the screen list with the counts, so their order is compared too; the prefix tells the two
// kinds apart.
void note_routing_line(reference::Run& run, std::string_view line) {
  run.screen.push_back("row 2: " + std::string(line));
}

// Turns an outcome into the number compared as stop: 0 for a normal end (status -1), otherwise the
// error whose message was reported.
int stop_of(const Outcome& outcome) {
  if (outcome.status == -1) return 0;
  if (outcome.status != 255) {
    finding("the conversion ended with exit status " + std::to_string(outcome.status));
  }
  // The outcome carries only the message, so the number is found by trying each one; the lowest
  // match wins.
  for (int e = 1; e <= 255; ++e) {
    if (error_message(e) == outcome.message) return e;
  }
  // No return follows, so finding must not come back.
  finding("a report with the unknown message '" + outcome.message + "'");
}

namespace {

// Where two lists of lines part, shown readably.
std::string first_difference(const char* what, const std::vector<std::string>& want,
                             const std::vector<std::string>& got) {
  if (want == got) return "";
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto shown = [&](const std::vector<std::string>& lines) {
    // The index may be past the end of one list, hence the check. The cut to 160 bytes comes
    // before escaping, so the shown text can be longer.
    return i < lines.size() ? "'" + printable(std::string_view(lines[i]).substr(0, 160)) + "'"
                            : std::string("nothing");
  };
  return std::string(what) + " line " + std::to_string(i + 1) + ": the reference has " +
         shown(want) + ", the converter " + shown(got) + " (" + std::to_string(want.size()) +
         " and " + std::to_string(got.size()) + " lines); ";
}

}  // namespace

// Gathers each kind of difference before reporting, so one finding shows them together.
void expect_same(const reference::Run& want, const reference::Run& got) {
  std::string differences = first_difference("import file", want.written, got.written) +
                            first_difference("screen", want.screen, got.screen);
  if (want.stop != got.stop) {
    differences += "stop: the reference " + std::to_string(want.stop) + ", the converter " +
                   std::to_string(got.stop);
  }
  // Compared after a normal end, where the summary counts them.
  if (want.stop == 0 && want.messages != got.messages) {
    differences += "messages: the reference " + std::to_string(want.messages) +
                   ", the converter " + std::to_string(got.messages);
  }
  // Empty only when nothing differed, as first_difference gives an empty string for equal lists.
  if (!differences.empty()) finding(differences);
}

}  // namespace fuzz
