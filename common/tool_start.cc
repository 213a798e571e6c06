// A tool's start from its command line: --help, --version and usage errors end it before
// anything is opened or drawn; a run gets its drive C: folder and its console.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "channels.h"
#include "command_line.h"
#include "console.h"
#include "diagnostic.h"
#include "failure.h"
#include "files.h"

#ifndef MAILFEED_VERSION
#define MAILFEED_VERSION "1.0.0"
#endif

namespace {

// Help and version texts are short and go out whole; a reader that went away changes nothing.
[[noreturn]] void end_with(std::FILE* stream, const std::string& text, int status) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  end_process(status);
}

// A relative drive folder (as test builds use) stands in the current folder of the run.
std::string shown_folder(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return folder;
  return files::current_directory() + "/" + folder + " (relative to the current folder)";
}

}  // namespace

CommandLine start_tool(std::string_view module_name, int argc, char** argv) {
  set_module_name(module_name);
  const std::string tool = tool_name();
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const CommandLine command = parse_command_line(arguments);
  switch (command.action) {
    case CommandLine::Action::help:
      end_with(stdout, help_text(tool), 0);
    case CommandLine::Action::usage_error:
      end_with(stderr, tool + ": " + command.error + "\nTry '" + tool + " --help'.\n", 2);
    case CommandLine::Action::version:
    case CommandLine::Action::run:
      break;
  }
  const DriveChoice drive = choose_drive_c(command.drive_c, std::getenv("MAILFEED_DRIVE_C"),
                                           files::drive_c_directory(), files::is_folder);
  if (!drive.error.empty()) end_with(stderr, tool + ": " + drive.error + "\n", 2);
  files::set_drive_c_directory(drive.folder);
  if (command.action == CommandLine::Action::version) {
    end_with(stdout, version_text(tool, MAILFEED_VERSION, shown_folder(drive.folder)), 0);
  }
  // Before the console takes the terminal: the line is written after it is given back.
  static const bool exit_line_registered = std::atexit(write_exit_line) == 0;
  (void)exit_line_registered;
  start_tool(module_name);
  return command;
}

void report_conversion(const CommandLine& command, long long messages, int input_channel,
                       int import_channel) {
  if (!command.verbose) return;
  const ClosedChannel input = closed_channel(input_channel);
  const ClosedChannel import = closed_channel(import_channel);
  set_exit_line(summary_line(tool_name(), messages, input.lines_read, import.bytes_written,
                             import.full_name));
}
