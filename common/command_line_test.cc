// Reading the command line and choosing the drive C: folder.
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a line gives, in one comparable text.
std::string outcome(std::vector<std::string_view> arguments) {
  const CommandLine line = parse_command_line(arguments);
  static constexpr const char* kActions[] = {"run", "help", "version", "usage"};
  std::string text = kActions[static_cast<int>(line.action)];
  if (line.input) text += " input=" + *line.input;
  if (line.drive_c) text += " drive=" + *line.drive_c;
  if (line.verbose) text += " verbose";
  if (!line.error.empty()) text += ": " + line.error;
  return text;
}

TEST(CommandLine, Forms) {
  struct Case { std::vector<std::string_view> arguments; std::string_view outcome; } cases[] = {
      {{}, "run"},
      {{"export.txt"}, "run input=export.txt"},
      {{""}, "run input="},                                  // an empty INPUT is a name too
      {{"my \"odd\", name"}, "run input=my \"odd\", name"},  // taken as the shell gave it
      {{"-"}, "run input=-"},
      {{"-v", "x"}, "run input=x verbose"},
      {{"x", "--verbose"}, "run input=x verbose"},           // options after INPUT count too
      {{"--drive-c", "/srv", "x"}, "run input=x drive=/srv"},
      {{"--drive-c=/srv"}, "run drive=/srv"},
      {{"--drive-c", "/a", "--drive-c", "/b"}, "run drive=/b"},  // the last one counts
      {{"--drive-c", "--help"}, "run drive=--help"},          // a value is the next argument
      {{"--", "-v"}, "run input=-v"},
      {{"--", "--", }, "run input=--"},
      {{"--help"}, "help"},
      {{"--help", "--bogus"}, "help"},                        // ends the reading
      {{"a", "b", "--help"}, "usage input=a: a second INPUT 'b': one input file a run"},
      {{"--version"}, "version"},
      {{"--version", "--drive-c", "/x"}, "version drive=/x"},  // read to the end
      {{"--version", "--bogus"}, "usage: unrecognized option '--bogus'"},
      {{"--bogus"}, "usage: unrecognized option '--bogus'"},
      {{"--verb"}, "usage: unrecognized option '--verb'"},    // no abbreviations
      {{"-vx"}, "usage: invalid option '-vx'"},
      {{"-h"}, "usage: invalid option '-h'"},
      {{"x", "--drive-c"}, "usage input=x: option '--drive-c' needs a folder"},
      {{"--", "a", "b"}, "usage input=a: a second INPUT 'b': one input file a run"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (std::string_view a : c.arguments) trace += "[" + std::string(a) + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(outcome(c.arguments), c.outcome);
  }
}

bool only_srv_is_a_folder(const std::string& path) { return path == "/srv" || path == "/srv/"; }

TEST(CommandLine, DriveCChoice) {
  struct Case {
    std::optional<std::string> option;
    const char* variable;
    std::string_view folder, error;
  } cases[] = {
      {std::nullopt, nullptr, "drive_c", ""},           // the build's folder, as it stands
      {std::nullopt, "", "drive_c", ""},                // an empty variable is no setting
      {std::nullopt, "/srv", "/srv", ""},
      {"/srv/", "/nowhere", "/srv/", ""},                // the option wins; the variable unread
      {"/nowhere", "/srv", "/nowhere", "--drive-c: '/nowhere' is not an existing folder"},
      {"srv", nullptr, "srv", "--drive-c: 'srv' is not an absolute path"},
      {"", nullptr, "", "--drive-c: '' is not an absolute path"},
      {std::nullopt, "srv", "srv", "MAILFEED_DRIVE_C: 'srv' is not an absolute path"},
      {std::nullopt, "/no", "/no", "MAILFEED_DRIVE_C: '/no' is not an existing folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.value_or("(no option)") + " " + (c.variable ? c.variable : "(unset)"));
    const DriveChoice choice = choose_drive_c(c.option, c.variable, "drive_c", only_srv_is_a_folder);
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.error, c.error);
  }
}

}  // namespace
