// Reading the command line, choosing the drive C: folder, and the texts the options show.
#include "command_line.h"

namespace {

struct ToolText {
  std::string_view tool;
  std::string_view summary;  // one line
  std::string_view files;    // what it reads and writes, lines ended by LF
  std::string_view exit_one; // the meaning of exit status 1, when the tool has one
  std::string_view options = {};    // the tool's own options, lines ended by LF
  std::string_view exit_more = {};  // the meaning of the tool's own statuses above 2
};

constexpr ToolText kTools[] = {
    {"orifeed1",
     "Convert a QUORMAX host export file into the mail box import file mail.in.",
     "Reads the export file INPUT; without INPUT it asks for the name at the prompt\n"
     "\"Input filenaam:\" (from a script: printf 'export.txt\\r' | orifeed1).\n"
     "Writes mail.in in the current folder, created or emptied.\n",
     ""},
    {"mirfeed1",
     "Convert a QUORMAX host export file into an import file for the Mireon network.",
     "Reads MIRFEED.CFG in the current folder, then the export file INPUT; without\n"
     "INPUT it asks for the name at the prompt \"Input filenaam:\" (from a script:\n"
     "printf 'export.txt\\r' | mirfeed1). Writes the import file that the #OUTPUT\n"
     "entry of MIRFEED.CFG names, created or emptied.\n",
     "1 MIRFEED.CFG refused, "},
    {"inetfeed",
     "Convert a file of Internet-style mail into the import file C:\\MAIL\\mail.in.",
     "Reads the mail file INPUT; without INPUT it asks for the name at the prompt\n"
     "\"Input filenaam:\" (from a script: printf 'mail.txt\\r' | inetfeed).\n"
     "Writes C:\\MAIL\\mail.in, the file MAIL/mail.in in the drive C: folder (see\n"
     "--version), created or emptied; the folder MAIL must exist.\n",
     "",
     "      --fit          Internet mail (mbox, or - for stdin); --call CALL: sender\n",
     "3 a mail skipped (--fit),"},
};

const ToolText* tool_text(std::string_view tool) {
  for (const ToolText& t : kTools) {
    if (t.tool == tool) return &t;
  }
  return nullptr;
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string quoted(std::string_view text) {
  std::string q = "'";
  q += text;
  q += '\'';
  return q;
}

// The error of a folder given by `source` (the option or the variable), empty when it is good.
std::string folder_error(std::string_view source, const std::string& folder,
                         bool (*is_folder)(const std::string&)) {
  std::string error(source);
  if (folder.empty() || folder[0] != '/') return error + ": " + quoted(folder) + " is not an absolute path";
  if (!is_folder(folder)) return error + ": " + quoted(folder) + " is not an existing folder";
  return {};
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  CommandLine line;
  auto refuse = [&line](std::string error) {
    line.action = CommandLine::Action::usage_error;
    line.error = std::move(error);
    return line;
  };
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" is a name, as it is to most tools; here it names a file called "-".
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help") {
        line.action = CommandLine::Action::help;
        return line;
      } else if (argument == "--version") {
        line.action = CommandLine::Action::version;
      } else if (argument == "-v" || argument == "--verbose") {
        line.verbose = true;
      } else if (argument == "--drive-c") {
        if (i + 1 == arguments.size()) return refuse("option '--drive-c' needs a folder");
        line.drive_c = std::string(arguments[++i]);
      } else if (starts_with(argument, "--drive-c=")) {
        line.drive_c = std::string(argument.substr(10));
      } else {
        return refuse((argument[1] == '-' ? "unrecognized option " : "invalid option ") +
                      quoted(argument));
      }
      continue;
    }
    if (line.input) {
      return refuse("a second INPUT " + quoted(argument) + ": one input file a run");
    }
    line.input = std::string(argument);
  }
  return line;
}

DriveChoice choose_drive_c(const std::optional<std::string>& option, const char* variable,
                           std::string_view built_in, bool (*is_folder)(const std::string& path)) {
  if (option) return {*option, folder_error("--drive-c", *option, is_folder)};
  if (variable != nullptr && variable[0] != '\0') {
    const std::string folder = variable;
    return {folder, folder_error("MAILFEED_DRIVE_C", folder, is_folder)};
  }
  return {std::string(built_in), {}};
}

std::string help_text(std::string_view tool) {
  const ToolText* t = tool_text(tool);
  if (t == nullptr) return {};
  std::string text;
  text += "Usage: ";
  text += tool;
  text += " [OPTION]... [INPUT]\n";
  text += t->summary;
  text += "\n\n";
  text += t->files;
  text +=
      "Every line written ends in CR LF. Input files may have CR LF or LF line ends.\n"
      "\n"
      "Options:\n";
  text += t->options;
  text +=
      "      --drive-c DIR  the folder that drive C: of a file name stands for\n"
      "  -v, --verbose      at a normal end, a summary line on standard error\n"
      "      --help         show this text and exit\n"
      "      --version      show the version and the drive C: folder, and exit\n"
      "      --             the next argument is INPUT, even if it begins with '-'\n"
      "\n"
      "Environment:\n"
      "  MAILFEED_DRIVE_C   the drive C: folder when --drive-c is not given\n"
      "\n"
      "Exit status: 0 converted, ";
  text += t->exit_one;
  text += "2 usage error,";
  if (!t->exit_more.empty()) {
    text += ' ';
    text += t->exit_more;
  }
  text +=
      "\n"
      "130 broken off at the prompt, 255 failure stop (the report names the error).\n"
      "\n"
      "See man ";
  text += tool;
  text += ".\n";
  return text;
}

std::string version_text(std::string_view tool, std::string_view version,
                         std::string_view drive_c) {
  std::string text(tool);
  text += " (mailfeed) ";
  text += version;
  text += "\ndrive C: is ";
  text += drive_c;
  text += '\n';
  return text;
}
