// A converter's run: its start from the command line, and its normal end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line.h"
#include "text.h"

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

/// A converter as its run and its --help show it.
struct ToolDescription {
  std::string_view name = {};         // "orifeed1"
  std::string_view module_name = {};  // "ORIFEED1", for the failure report
  /// What it reads and writes: the lines of --help under the usage line, each ended by LF.
  std::string_view about = {};
  /// The tool's own options, behind the ones every converter has.
  std::span<const Option> options = {};
  /// The tool's own exit statuses, each "N what, ", put in front of the shared ones.
  std::string_view own_statuses = {};
  /// What is wrong with the values of the tool's own options (a usage error), empty when
  /// nothing is; asked before anything is opened or drawn. Null when there is nothing to ask.
  std::string (*check_options)(const CommandLine& command) = nullptr;
};

/// What the command line asked of the run.
struct Run {
  CommandLine command;
  /// INPUT, the answer to the prompt "Input filenaam:", as the shell gave it.
  std::optional<Text> input;
  bool verbose = false;

  /// The file to open as the input: the one typed, or standard input when INPUT was "-".
  Text input_file(const Text& typed) const;
};

/// Starts a converter's run from its command line. --help and --version write their text to
/// standard output and end the tool with status 0; a usage error, or a drive C: folder that
/// cannot be had, writes to standard error and ends it with status 2: all before anything is
/// opened, created or drawn. Otherwise sets the drive C: folder and the tool's names, starts
/// the console and gives what the run asks for.
Run start_run(const ToolDescription& tool, int argc, char** argv);

/// The normal end: every channel closed as close_channel does, then, with -v, the summary of
/// `messages` converted from the input and import channels as they were closed; exit status 0.
[[noreturn]] void finish_run(const Run& run, long long messages, int input_channel,
                             int import_channel, Site site = Site::current());

/// The same for a conversion that reads its input as bytes and counts its lines itself, and
/// that may end a whole conversion with a status of its own (`status`, 0 for none).
[[noreturn]] void finish_run(const Run& run, long long messages, long long lines_read,
                             int status, int input_channel, int import_channel,
                             Site site = Site::current());
