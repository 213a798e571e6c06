// Fuzz target: MIRFEED1's settings reader and line handling over any "MIRFEED.CFG" and any input
// file, read in pieces of any size, take the same settings, write, show and stop exactly as the
// plain reading of the conversion says. The input is the settings file, the line "=INPUT=",
// then the export file; without that line a plain settings file is used.
#include <cstddef>
#include <cstdint>

#include "configuration.h"
#include "converter.h"
#include "judge.h"
#include "settings_in_memory.h"

namespace {

// Runs one input through two implementations and compares them in two stages. The tool's settings
// reader fills a Configuration and its result is held against the reference's; only when the two
// agree on accepted settings does the conversion follow. MirConverter then reports through a
// transcript into one reference::Run, which also receives the stop number and the message count
// before it is compared as a whole.
constexpr std::string_view kSeparator = "\r\n=INPUT=\r\n";
constexpr std::string_view kPlainSettings =
    "#CB-CALL\r\nNL14AB\r\n#OUTPUT\r\nMIRNET.IMP\r\n#ROUTE\r\nMIRNET.NLD.EU\r\n#TEXTHEADER\r\n"
    "Header one\r\n\r\n";

class MirTranscript : public fuzz::Transcript<MirOutput> {
 public:
  using Transcript::Transcript;
  // The base transcript notes only written lines and counts; routing lines go into the same run
  // here, so that the final comparison covers them too.
  void show_routing_line(std::string_view line) override {
    fuzz::note_routing_line(*run_, line);
  }
};

using Outcome = reference::Settings::Outcome;

// The settings as the tool's reader takes them.
reference::Settings read_settings(std::string_view bytes, Configuration& config) {
  const fuzz::SettingsRead read = fuzz::read_settings_in_memory(bytes);
  const ConfigurationState state = read.state;
  config = read.values;
  reference::Settings got;
  got.stop = fuzz::stop_of(read.outcome);
  // A stop outranks the state, which is looked at only when the stop number is 0; any state other
  // than the two rejections then counts as accepted.
  got.outcome = got.stop != 0 ? Outcome::stopped
                : state == ConfigurationState::syntax_rejected   ? Outcome::syntax_rejected
                : state == ConfigurationState::too_many_rejected ? Outcome::too_many_rejected
                                                                 : Outcome::accepted;
  if (got.outcome == Outcome::accepted) {
    got.cb_call = config.cb_call;
    got.output_path = config.output_path;
    got.route = config.route;
    got.text_header_lines.assign(config.text_header_lines.begin(),
                                 config.text_header_lines.end());
  }
  return got;
}

// Values count only for accepted settings. The outcomes are already known equal at that point, so
// testing a's alone is enough.
bool same_settings(const reference::Settings& a, const reference::Settings& b) {
  return a.outcome == b.outcome && a.stop == b.stop &&
         (a.outcome != Outcome::accepted ||
          (a.cb_call == b.cb_call && a.output_path == b.output_path && a.route == b.route &&
           a.text_header_lines == b.text_header_lines));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::catch_stops();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first separator splits, and later ones stay in the export data. With "A\r\n=INPUT=\r\nB"
  // split is 1: the settings are "A" and the input starts at 1 + 11 = 12, "B".
  const size_t split = bytes.find(kSeparator);
  const std::string_view settings_file = split == std::string_view::npos
                                             ? kPlainSettings
                                             : bytes.substr(0, split);
  const std::string_view input =
      split == std::string_view::npos ? bytes : bytes.substr(split + kSeparator.size());

  Configuration config;
  const reference::Settings got_settings = read_settings(settings_file, config);
  const reference::Settings want_settings = reference::mirfeed1_settings(settings_file);
  if (!same_settings(want_settings, got_settings)) {
    fuzz::finding("the settings differ: the reference's outcome " +
                  std::to_string(static_cast<int>(want_settings.outcome)) + " stop " +
                  std::to_string(want_settings.stop) + ", the reader's " +
                  std::to_string(static_cast<int>(got_settings.outcome)) + " stop " +
                  std::to_string(got_settings.stop));
  }
  if (want_settings.outcome != Outcome::accepted) return 0;

  // Declared before the transcript, which keeps a pointer to it.
  reference::Run got;
  MirTranscript out(got);
  MirConverter converter(config, out);
  fuzz::convert_in_memory(
      input, got, [&] { converter.start(); }, [&](std::string_view line) { converter.take(line); },
      [] {});
  // The converter lives outside the run, so its count can be read even after a stop cut the
  // conversion short.
  got.messages = converter.messages();
  fuzz::expect_same(reference::mirfeed1(want_settings, input), got);
  return 0;
}
