// Fuzz target: MIRFEED1 run whole on any "MIRFEED.CFG" and any input file, and its settings
// reader and line handling over the same bytes in memory. The input is the settings file, the
// line "=INPUT=", then the export file; without that line a plain settings file is used. Both
// runs end the same way (a normal end, a rejected settings file, or the failure stop) and the
// import file holds exactly the lines that the line handling wrote.
#include <cstddef>
#include <cstdint>

#include "configuration.h"
#include "converter.h"
#include "fuzz_harness.h"
#include "settings_in_memory.h"

int mirfeed1_main(int argc, char** argv);

namespace {

constexpr std::string_view kSeparator = "\r\n=INPUT=\r\n";
constexpr std::string_view kPlainSettings =
    "#CB-CALL\r\nNL14AB\r\n#OUTPUT\r\nMIRNET.IMP\r\n#ROUTE\r\nMIRNET.NLD.EU\r\n#TEXTHEADER\r\n"
    "Header one\r\n\r\n";

class MemoryOutput : public MirOutput {
 public:
  void write_line(std::string_view line) override {
    bytes.append(line);
    bytes.append("\r\n");
  }
  void show_count(Int) override {}
  void show_routing_line(std::string_view) override {}
  std::string bytes;
};

// A name that can only reach a file in the run's own folder, and none of the harness's files.
bool stays_in_folder(std::string_view name) {
  if (name.empty()) return true;
  if (name[0] == '.' || name[0] == ' ') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

// Messages of an output path that cannot be opened; nothing is converted then.
bool refused_output(const std::string& message) {
  return fuzz::one_of(message, {"Bad file name or number", "File already open", "Bad file name",
                                "Path/File access error", "Path not found", "Device unavailable"});
}

// A settings file that stops the tool leaves no other file behind.
void expect_only_own_files() {
  bool exists = false;
  for (const char* name : {"MIRFEED.CFG", "IN.TXT"}) {
    fuzz::read_file(name, &exists);
    if (!exists) fuzz::finding(std::string(name) + " is gone");
  }
  DIR* folder = ::opendir(".");
  int count = 0;
  while (const dirent* entry = ::readdir(folder)) count += entry->d_name[0] != '.';
  ::closedir(folder);
  if (count != 2) fuzz::finding("a file was made although the settings file was refused");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ToolRun::enter_own_folder("mirfeed1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find(kSeparator);
  const std::string_view settings = split == std::string_view::npos ? kPlainSettings
                                                                    : bytes.substr(0, split);
  const std::string_view input =
      split == std::string_view::npos ? bytes : bytes.substr(split + kSeparator.size());

  const fuzz::SettingsRead settings_read = fuzz::read_settings_in_memory(settings);
  const ConfigurationState state = settings_read.state;
  const fuzz::Outcome& settings_outcome = settings_read.outcome;
  const Configuration& config = settings_read.values;

  MemoryOutput out;
  fuzz::Outcome expected = settings_outcome;
  if (settings_outcome.status == -1 && state == ConfigurationState::accepted) {
    expected = fuzz::run_in_memory([&] {
      fuzz::MemorySource source(input, fuzz::fill_sizes_of(input));
      LineReader reader(source);
      MirConverter converter(config, out);
      converter.start();
      fuzz::each_line(reader, [&](const Text& line) { converter.take(line); });
    });
  }
  if (expected.status != -1 && !fuzz::one_of(expected.message, {"Illegal function call",
                                                                "Input past end of file"})) {
    fuzz::finding("line handling ended with status " + std::to_string(expected.status) + " '" +
                  expected.message + "'");
  }
  if (state == ConfigurationState::accepted && !stays_in_folder(config.output_path)) return 0;

  fuzz::clear_folder();
  fuzz::write_file("MIRFEED.CFG", settings);
  fuzz::write_file("IN.TXT", input);
  std::string screen;
  const fuzz::Outcome got = fuzz::ToolRun::run(mirfeed1_main, "IN.TXT\r", screen);

  const bool rejected = state == ConfigurationState::syntax_rejected ||
                        state == ConfigurationState::too_many_rejected;
  if (rejected) {
    if (got.status != 1 || screen.find(rejection_message(state)) == std::string::npos) {
      fuzz::finding("a rejected settings file ended with status " + std::to_string(got.status));
    }
    expect_only_own_files();
    return 0;
  }
  if (state != ConfigurationState::accepted) {
    if (got.status != 255 || got.message != settings_outcome.message) {
      fuzz::finding("a settings file stopped in memory with '" + settings_outcome.message +
                    "', the tool with '" + got.message + "'");
    }
    expect_only_own_files();
    return 0;
  }
  if (got.status == 255 && refused_output(got.message)) {
    if (fuzz::read_file("IN.TXT") != input) fuzz::finding("a refused output changed the input");
    return 0;
  }
  const int want_status = expected.status == -1 ? 0 : 255;
  if (got.status != want_status || got.message != expected.message) {
    fuzz::finding("the tool ended with status " + std::to_string(got.status) + " '" +
                  got.message + "', its line handling with '" + expected.message + "'");
  }
  if (fuzz::read_file_any_case(config.output_path) != out.bytes) {
    fuzz::finding("the import file is not what was written");
  }
  return 0;
}
