// A fast converter run over bytes in memory, judged by the plain reading in tests/reference:
// the same lines written, the same things shown, the same way out.
#pragma once

#include <string>
#include <string_view>

#include "reference.h"
#include "fuzz_harness.h"

namespace fuzz {

/// Once per target: a stop ends the run in hand, not the target.
void catch_stops();

// What a converter writes and shows, noted in the reference's terms. They live in judge.cc,
// built without coverage feedback: the fuzzer is steered by the converters' paths alone.
void note_line(reference::Run& run, std::string_view line);
void note_count(reference::Run& run, Int count);
void note_routing_line(reference::Run& run, std::string_view line);

/// What a converter writes and shows. `Output` is the converter's own output interface.
template <class Output = ConversionOutput>
class Transcript : public Output {
 public:
  explicit Transcript(reference::Run& run) : run_(&run) {}
  void write_line(std::string_view line) override { note_line(*run_, line); }
  void show_count(Int count) override { note_count(*run_, count); }

 protected:
  reference::Run* run_;
};

/// The error number of a run that ended so; 0 when the code returned.
int stop_of(const Outcome& outcome);

/// Runs `start`, hands `take` every line of `input` as the drivers read it, then runs `finish`;
/// a failure stop on the way ends it. The stop's error number goes to run.stop.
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
  run.stop = stop_of(outcome);
}

/// Ends the target with a finding when the converter's run is not the reference's.
void expect_same(const reference::Run& want, const reference::Run& got);

}  // namespace fuzz
