// The programs' command line: one reading on getopt_long for every program, each with its own
// table of options, the texts of --help, --version and a usage error, and the drive C: folder.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// One option of a program's table. --help (-h) and --version are every program's and are
/// not in a table.
struct Option {
  std::string_view name;      // the long form without "--": "verbose"
  char letter = 0;            // the short form ('v'), 0 for none
  std::string_view argument;  // the name of its argument in --help ("DIR"), empty for none
  std::string_view help;      // its text in --help; an LF starts a further line under it;
                              // empty: not shown there (an option its manual page names)
};

/// A program as its command line and --help show it.
struct Program {
  std::string_view name = {};      // "orifeed1"
  std::string_view operands = {};  // behind "[OPTION]..." on the usage line: "[INPUT]", "FILE..."
  std::string_view about = {};     // under the usage line, lines ended by LF
  /// The program's own options; a program may join several tables (see CommandLine).
  std::vector<std::span<const Option>> options = {};
  std::string_view version_help = "show the version and exit";
  std::string_view more = {};      // behind the options: environment and exit statuses, by LF
  /// The exit status when --help or --version cannot be written to standard output.
  int output_failed_status = 2;
};

/// What a command line asks for, read left to right: --help or a usage error ends the reading
/// where it stands; --version is acted on once the whole line is read.
struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  struct Given {
    std::string_view option;  // its long name
    std::string value;        // its argument; empty for an option without one
  };
  std::vector<Given> given;           // every option but --help and --version, in order
  std::vector<std::string> operands;  // as the shell gave them; "-" among them as it stands
  /// For a usage error: what is wrong, without the program's name in front.
  std::string error;

  bool has(std::string_view option) const;
  /// The argument of the option's last use, or nothing when it was not given.
  std::optional<std::string> last(std::string_view option) const;
  /// The arguments of every use, in order.
  std::vector<std::string> every(std::string_view option) const;
};

/// Reads the arguments behind the program name as getopt_long does: options and operands in
/// any order, "--" ending the options, a long option by any unambiguous start of its name
/// ("--verb"), its argument as "--name=VALUE" or the next argument.
CommandLine parse_command_line(const Program& program, std::span<const std::string_view> arguments);

/// The text of --help, every line ended by LF.
std::string help_text(const Program& program);

/// The first line of --version, with its LF.
std::string version_line(std::string_view program, std::string_view version);

/// Reads the program's command line: --help writes its text to standard output and ends the
/// program (status 0, or output_failed_status when it cannot be written), a usage error ends
/// it as end_with_usage_error does. Otherwise gives what was asked for (run or version).
CommandLine read_command_line(const Program& program, int argc, char** argv);

/// Two lines on standard error, "NAME: ERROR" and "Try 'NAME --help'.", then exit status 2.
[[noreturn]] void end_with_usage_error(const Program& program, std::string_view error);

/// Writes the text to standard output (or standard error) and ends the program with `status`,
/// or with the program's output_failed_status when standard output does not take it whole.
[[noreturn]] void end_with_text(const Program& program, const std::string& text, int status,
                                bool on_standard_error = false);

/// The version of the package the programs come with.
std::string_view package_version();

/// The folder that drive C: stands for, or why none can be had.
struct DriveChoice {
  std::string folder;
  std::string error;  // empty when the folder is good
};

/// The --drive-c value wins over the environment variable MAILFEED_DRIVE_C (`variable`, null
/// when unset; an empty one counts as unset), and that over the build's folder, which is taken
/// as it stands. A folder given by the option or the variable must be an absolute path that
/// `is_folder` finds to be an existing folder.
DriveChoice choose_drive_c(const std::optional<std::string>& option, const char* variable,
                           std::string_view built_in, bool (*is_folder)(const std::string& path));
