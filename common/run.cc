// A converter's run: the options every converter has, the start, the normal end.
#include "run.h"

#include <cstdlib>
#include <string>

#include "channels.h"
#include "console.h"
#include "diagnostic.h"
#include "files.h"
#include "run_end.h"

namespace {

// start_run looks these two up by their long names, "drive-c" and "verbose", so a rename here has
// to be made there too.
constexpr Option kConverterOptions[] = {
    {"drive-c", 0, "DIR", "the folder that drive C: of a file name stands for"},
    {"verbose", 'v', {}, "at a normal end, a summary line on standard error"},
};

// The name that INPUT "-" stands for: the tool's standard input, as it was when it started.
constexpr std::string_view kStandardInputFile = "/dev/stdin";

// A relative drive folder (as test builds use) stands in the current folder of the run.
std::string shown_folder(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return folder;
  // Only the build's folder comes here relative, as a relative one from the option or the variable
  // has ended the run before. With "drive_c" in /work this shows "/work/drive_c (relative to the
  // current folder)".
  return files::current_directory() + "/" + folder + " (relative to the current folder)";
}

std::string more_text(const ToolDescription& tool) {
  std::string text =
      "Environment:\n"
      "  MAILFEED_DRIVE_C   the drive C: folder when --drive-c is not given\n"
      "\n"
      "Exit status: 0 converted, ";
  // Lands in the middle of a line, so it has to end in ", " itself: "1 partly, " gives "0
  // converted, 1 partly, 2 usage error,".
  text += tool.own_statuses;
  text +=
      "2 usage error,\n"
      "3 converted but standard output not written, 129 hung up, 130 broken off at\n"
      "the prompt, 143 terminated, 255 failure stop (the report names the error).\n";
  return text;
}

}  // namespace

namespace {

// The error of a folder given by `source` (the option or the variable), empty when it is good.
std::string folder_error(std::string_view source, const std::string& folder,
                         bool (*is_folder)(const std::string&)) {
  std::string error(source);
  // The form is checked first, so `is_folder` is asked about absolute paths only.
  if (folder.empty() || folder[0] != '/') return error + ": " + quoted_argument(folder) + " is not an absolute path";
  if (!is_folder(folder)) return error + ": " + quoted_argument(folder) + " is not an existing folder";
  return {};
}

}  // namespace

DriveChoice choose_drive_c(const std::optional<std::string>& option, const char* variable,
                           std::string_view built_in, bool (*is_folder)(const std::string& path)) {
  // An option that is given decides alone, even when it is empty or bad: the error comes back with
  // the folder, and neither the variable nor the build's folder is tried instead.
  if (option) return {*option, folder_error("--drive-c", *option, is_folder)};
  if (variable != nullptr && variable[0] != '\0') {
    const std::string folder = variable;
    return {folder, folder_error("MAILFEED_DRIVE_C", folder, is_folder)};
  }
  // Not checked, so it may be relative or not exist.
  return {std::string(built_in), {}};
}

Text Run::input_file(const Text& typed) const {
  if (input && *input == "-") return Text(kStandardInputFile);
  return typed;
}

Run start_run(const ToolDescription& tool, int argc, char** argv) {
  const std::string more = more_text(tool);
  const Program program{
      .name = tool.name,
      .operands = "[INPUT]",
      .about = tool.about,
      .options = {kConverterOptions, tool.options},
      .version_help = "show the version and the drive C: folder, and exit",
      .more = more,
      .output_failed_status = kOutputFailedStatus,
  };
  Run run;
  run.command = read_command_line(program, argc, argv);
  if (run.command.operands.size() > 1) {
    end_with_usage_error(program, "a second INPUT '" + run.command.operands[1] +
                                      "': one input file a run");
  }
  // Asked before the drive folder is chosen, so when both are wrong the tool's own usage error is
  // the one shown.
  if (tool.check_options != nullptr) {
    if (const std::string error = tool.check_options(run.command); !error.empty()) {
      end_with_usage_error(program, error);
    }
  }
  if (!run.command.operands.empty()) run.input = Text(run.command.operands.front());
  run.verbose = run.command.has("verbose");
  const DriveChoice drive =
      choose_drive_c(run.command.last("drive-c"), std::getenv("MAILFEED_DRIVE_C"),
                     files::drive_c_directory(), files::is_folder);
  // The error already names its source, which gives "orifeed1: --drive-c: 'srv' is not an absolute
  // path".
  if (!drive.error.empty()) {
    end_with_text(program, std::string(tool.name) + ": " + drive.error + "\n", 2, true);
  }
  files::set_drive_c_directory(drive.folder);
  // Answered only now because the text shows the folder chosen; a bad drive folder therefore ends
  // --version with status 2 as well.
  if (run.command.action == CommandLine::Action::version) {
    end_with_text(program, version_line(tool.name, package_version()) + "drive C: is " +
                               shown_folder(drive.folder) + "\n", 0);
  }
  // The names go in before the console starts, since end_run builds its failure report and its
  // line on standard error from them.
  set_run_names(tool.module_name, tool.name);
  start_console();
  return run;
}

namespace {

// The normal end's steps; `lines_read` of -1 takes the input channel's own count.
[[noreturn]] void finish(const Run& run, long long messages, long long lines_read, int status,
                         int input_channel, int import_channel, Site site) {
  // Both channels are closed here, ahead of the closing in end_run, because the summary needs
  // their final counts and has to be ready when end_run is called.
  close_channel(import_channel, site);
  close_channel(input_channel, site);
  close_all_channels(site);
  std::string line;
  if (run.verbose) {
    const ClosedChannel input = closed_channel(input_channel);
    const ClosedChannel import = closed_channel(import_channel);
    // Any negative count means the channel's own; a caller's 0 is shown as 0.
    line = summary_line(tool_name(), messages, lines_read < 0 ? input.lines_read : lines_read,
                        import.bytes_written, import.full_name);
  }
  // With status 0, end_run may still replace status and summary when standard output failed; a
  // status of the tool's own is not replaced for that.
  end_run({.status = status, .line = std::move(line)});
}

}  // namespace

void finish_run(const Run& run, long long messages, int input_channel, int import_channel,
                Site site) {
  // `site` is handed on, so that the closes get the converter's place and not this one.
  finish(run, messages, -1, 0, input_channel, import_channel, site);
}

void finish_run(const Run& run, long long messages, long long lines_read, int status,
                int input_channel, int import_channel, Site site) {
  finish(run, messages, lines_read, status, input_channel, import_channel, site);
}
