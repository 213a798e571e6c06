// The tools' command line: the options, the input file that answers the prompt, and the texts
// of --help, --version and a usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

/// What a command line asks for, read left to right: --help or a usage error ends the reading
/// where it stands; --version is acted on once the whole line is read, so that it shows the
/// drive C: folder that the line gives.
struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  /// INPUT, taken as the shell gave it: the answer to the prompt "Input filenaam:".
  std::optional<std::string> input;
  /// The last --drive-c value given.
  std::optional<std::string> drive_c;
  bool verbose = false;
  /// For a usage error: what is wrong, without the tool's name in front.
  std::string error;
};

/// Reads the arguments behind the program name.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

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

/// The text of --help for the tool ("orifeed1"), every line ended by LF.
std::string help_text(std::string_view tool);

/// The text of --version: the tool and the package version, then the drive C: folder.
std::string version_text(std::string_view tool, std::string_view version,
                         std::string_view drive_c);

/// Reads the tool's command line (module name "ORIFEED1"). --help and --version write their
/// text to standard output and end the tool with status 0; a usage error, or a drive C: folder
/// that cannot be had, writes to standard error and ends it with status 2: all before anything
/// is opened, created or drawn. Otherwise sets the drive C: folder, starts the console as
/// start_tool does and gives what the run asks for.
CommandLine start_tool(std::string_view module_name, int argc, char** argv);

/// At a normal end, with -v: the summary line of the conversion for standard error, from the
/// input and import channels as they were closed.
void report_conversion(const CommandLine& command, long long messages, int input_channel,
                       int import_channel);
