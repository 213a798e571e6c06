// Reading the command line and choosing the drive C: folder.
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A program with a table of each kind of option: a letter, a long name only, an argument.
constexpr Option kOptions[] = {
    {"drive-c", 0, "DIR", "a folder"},
    {"verbose", 'v', {}, "say more"},
    {"seen", 's', "FILE", "a file"},
    {"tsv", 0, {}, "tabs"},
};
const Program kProgram = {.name = "tool", .operands = "[INPUT]", .options = {kOptions}};

// What a line gives, in one comparable text.
std::string outcome(std::vector<std::string_view> arguments) {
  const CommandLine line = parse_command_line(kProgram, arguments);
  static constexpr const char* kActions[] = {"run", "help", "version", "usage"};
  std::string text = kActions[static_cast<int>(line.action)];
  for (const CommandLine::Given& g : line.given) {
    text += " --" + std::string(g.option);
    if (!g.value.empty()) text += "=" + g.value;
  }
  for (const std::string& operand : line.operands) text += " [" + operand + "]";
  if (!line.error.empty()) text += ": " + line.error;
  return text;
}

TEST(CommandLine, Forms) {
  struct Case { std::vector<std::string_view> arguments; std::string_view outcome; } cases[] = {
      {{}, "run"},
      {{"export.txt"}, "run [export.txt]"},
      {{""}, "run []"},                                      // an empty INPUT is a name too
      {{"my \"odd\", name"}, "run [my \"odd\", name]"},     // taken as the shell gave it
      {{"-"}, "run [-]"},                                    // an operand, not an option
      {{"-v", "x"}, "run --verbose [x]"},
      {{"x", "--verbose"}, "run --verbose [x]"},             // options after INPUT count too
      {{"--verb", "x"}, "run --verbose [x]"},                // any unambiguous start
      {{"--drive-c", "/srv", "x"}, "run --drive-c=/srv [x]"},
      {{"--drive=/srv"}, "run --drive-c=/srv"},
      {{"--drive-c", "/a", "--drive-c", "/b"}, "run --drive-c=/a --drive-c=/b"},
      {{"--drive-c", "--help"}, "run --drive-c=--help"},     // a value is the next argument
      {{"-vsheld", "-s", "x"}, "run --verbose --seen=held --seen=x"},
      {{"--", "-v"}, "run [-v]"},
      {{"--", "--"}, "run [--]"},
      {{"a", "b"}, "run [a] [b]"},
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"--he"}, "help"},
      {{"--help", "--bogus"}, "help"},                       // ends the reading
      {{"-v", "--help", "a"}, "help --verbose"},
      {{"--version"}, "version"},
      {{"--version", "--drive-c", "/x"}, "version --drive-c=/x"},  // read to the end
      {{"--version", "--bogus"}, "usage: unrecognized option '--bogus'"},
      {{"--bogus"}, "usage: unrecognized option '--bogus'"},
      {{"--bogus=1"}, "usage: unrecognized option '--bogus=1'"},
      {{"--ver"}, "usage: option '--ver' is ambiguous: '--version' '--verbose'"},
      {{"-vx"}, "usage --verbose: invalid option '-x'"},
      {{"-xv"}, "usage: invalid option '-x'"},
      {{"--verbose", "-x\x1b"}, "usage --verbose: invalid option '-x'"},
      {{"x", "--drive-c"}, "usage: option '--drive-c' needs DIR"},
      {{"x", "-s"}, "usage: option '-s' needs FILE"},
      {{"--tsv=1"}, "usage: option '--tsv' takes no argument"},
      {{"--help=1"}, "usage: option '--help' takes no argument"},
      {{"--bad\x1b"}, "usage: unrecognized option '--bad?'"},  // no control byte goes out raw
  };
  for (const auto& c : cases) {
    std::string trace;
    for (std::string_view a : c.arguments) trace += "[" + std::string(a) + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(outcome(c.arguments), c.outcome);
  }
}

// Every option of the table has its row, its text starting in one column, a second line under
// the first; one without a text has none. The usage line, the shared options and the program's
// closing text frame them.
TEST(CommandLine, HelpText) {
  constexpr Option kTwoLines[] = {{"fit", 0, {}, "first line\nsecond line"},
                                  {"quiet-one", 0, "ARG", {}}};
  const Program program = {.name = "tool",
                           .operands = "FILE...",
                           .about = "About it.\n",
                           .options = {kOptions, kTwoLines},
                           .more = "Exit status: 0.\n"};
  EXPECT_EQ(help_text(program),
            "Usage: tool [OPTION]... FILE...\n"
            "About it.\n"
            "\n"
            "Options:\n"
            "      --drive-c DIR  a folder\n"
            "  -v, --verbose      say more\n"
            "  -s, --seen FILE    a file\n"
            "      --tsv          tabs\n"
            "      --fit          first line\n"
            "                     second line\n"
            "  -h, --help         show this text and exit\n"
            "      --version      show the version and exit\n"
            "      --             what follows is no option, even when it begins with '-'\n"
            "\n"
            "Exit status: 0.\n"
            "See man tool.\n");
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
