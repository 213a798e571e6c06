// A fast converter run over bytes in memory, judged by the plain reading in tests/reference:
// the same lines written, the same things shown, the same way out.
#pragma once

#include <string>
#include <string_view>

#include "reference.h"
#include "tool_run.h"

namespace fuzz {

/// Once per target: a stop ends the run in hand, not the target.
inline void catch_stops() {
  set_exit_hook([](int status) { throw ToolEnded{status}; });
}

/// What a converter writes and shows, in the reference's terms. `Output` is the converter's own
/// output interface.
template <class Output = ConversionOutput>
class Transcript : public Output {
 public:
  explicit Transcript(reference::Run& run) : run_(&run) {}
  void write_line(std::string_view line) override { run_->written.emplace_back(line); }
  void show_count(Int count) override { run_->screen.push_back("count " + std::to_string(count)); }

 protected:
  reference::Run* run_;
};

/// The error number whose message a report shows; 0 for no report.
inline int error_number(const std::string& message) {
  if (message.empty()) return 0;
  for (int e = 1; e <= 255; ++e) {
    if (error_message(e) == message) return e;
  }
  finding("a report with the unknown message '" + message + "'");
}

/// Runs `start`, hands `take` every line of `input` as the drivers read it, then
/// runs `finish`; a failure stop on the way ends it. The stop's error number goes to run.stop.
template <class Start, class Take, class Finish>
void convert_in_memory(std::string_view input, reference::Run& run, Start&& start, Take&& take,
                       Finish&& finish) {
  const Outcome outcome = run_in_memory([&] {
    start();
    // The file's blocks as a file gives them: how lines run across fills of any size is the
    // line reader's own target's business.
    MemorySource source(input, {});
    LineReader reader(source);
    for (;;) {
      bool end = false;
      if (Error e = reader.at_end(end)) failure_stop(e);
      if (end) break;
      std::string_view line;
      if (Error e = reader.next_view(line)) failure_stop(e);
      take(line);
    }
    finish();
  });
  if (outcome.status != -1 && outcome.status != 255) {
    finding("the conversion ended with exit status " + std::to_string(outcome.status));
  }
  run.stop = outcome.status == 255 ? error_number(outcome.message) : 0;
}

/// Where two lists of lines part, shown readably.
inline std::string first_difference(const char* what, const std::vector<std::string>& want,
                                    const std::vector<std::string>& got) {
  if (want == got) return "";
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto shown = [&](const std::vector<std::string>& lines) {
    return i < lines.size() ? "'" + printable(std::string_view(lines[i]).substr(0, 160)) + "'"
                            : std::string("nothing");
  };
  return std::string(what) + " line " + std::to_string(i + 1) + ": the reference has " +
         shown(want) + ", the converter " + shown(got) + " (" + std::to_string(want.size()) +
         " and " + std::to_string(got.size()) + " lines); ";
}

/// Ends the target with a finding when the converter's run is not the reference's.
inline void expect_same(const reference::Run& want, const reference::Run& got) {
  std::string differences = first_difference("import file", want.written, got.written) +
                            first_difference("screen", want.screen, got.screen);
  if (want.stop != got.stop) {
    differences += "stop: the reference " + std::to_string(want.stop) + ", the converter " +
                   std::to_string(got.stop);
  }
  if (!differences.empty()) finding(differences);
}

}  // namespace fuzz
