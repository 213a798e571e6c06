// Reading a program's command line with getopt_long, the texts the options show, and the
// choice of the drive C: folder.
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run_end.h"

#ifndef MAILFEED_VERSION
#define MAILFEED_VERSION "1.0.0"
#endif

namespace {

// getopt_long's code of an option without a letter: above every byte.
constexpr int kFirstLongCode = 256;

// Every program's own: asked for by name or letter, never listed in a table.
constexpr Option kHelp = {"help", 'h', {}, "show this text and exit"};
constexpr std::string_view kVersion = "version";
constexpr Option kVersionOption = {kVersion, 0, {}, {}};


// The program's options in one list, each with the code getopt_long gives for it.
struct Known {
  const Option* option;
  int code;
};

std::vector<Known> known_options(const Program& program) {
  std::vector<Known> known;
  for (std::span<const Option> table : program.options) {
    for (const Option& o : table) {
      known.push_back({&o, o.letter != 0 ? static_cast<unsigned char>(o.letter)
                                         : kFirstLongCode + static_cast<int>(known.size())});
    }
  }
  return known;
}

// The long options that `start` names: the one of that name, else every one it begins.
std::vector<std::string_view> names_starting(const std::vector<Known>& known,
                                             std::string_view start) {
  std::vector<std::string_view> names{kHelp.name, kVersion};
  for (const Known& k : known) names.push_back(k.option->name);
  std::vector<std::string_view> starting;
  for (std::string_view name : names) {
    if (name == start) return {name};
    if (name.substr(0, start.size()) == start) starting.push_back(name);
  }
  return starting;
}

const Option* option_of_code(const std::vector<Known>& known, int code) {
  for (const Known& k : known) {
    if (k.code == code) return k.option;
  }
  if (code == 'h') return &kHelp;
  return code == kFirstLongCode - 1 ? &kVersionOption : nullptr;
}

// The words of a refusal. `last` is the argument getopt_long went past last and `code` the
// option it was at (0 for a long name it does not know): a long option when `last` names it.
std::string refusal(const std::vector<Known>& known, std::string_view last, int code,
                    bool missing_argument) {
  const std::string_view written =
      last.substr(0, 2) == "--" ? last.substr(2, last.find('=') - 2) : std::string_view();
  const std::vector<std::string_view> names = names_starting(known, written);
  const Option* option = option_of_code(known, code);
  const bool long_form = last.substr(0, 2) == "--" &&
                         (code == 0 || (names.size() == 1 && option && option->name == names[0]));
  if (!long_form) {
    std::string letter = "-";
    letter += static_cast<char>(code);
    if (!missing_argument) return "invalid option " + quoted_argument(letter);
    return "option " + quoted_argument(letter) + " needs " + std::string(option->argument);
  }
  if (names.empty()) return "unrecognized option " + quoted_argument(last);
  if (names.size() > 1) {
    std::string error = "option " + quoted_argument("--" + std::string(written)) + " is ambiguous:";
    for (std::string_view name : names) error += " '--" + std::string(name) + "'";
    return error;
  }
  const std::string shown = quoted_argument("--" + std::string(names.front()));
  if (missing_argument) return "option " + shown + " needs " + std::string(option->argument);
  return "option " + shown + " takes no argument";
}

// "  -v, --verbose      text": the text from column 22 on, further lines under it.
std::string option_rows(const Option& o) {
  if (o.help.empty()) return {};
  std::string row = o.letter != 0 ? std::string("  -") + o.letter + ", " : std::string(6, ' ');
  row += "--";
  row += o.name;
  if (!o.argument.empty()) {
    row += ' ';
    row += o.argument;
  }
  row.resize(std::max<std::size_t>(row.size() + 2, 21), ' ');
  for (char c : o.help) {
    row += c;
    if (c == '\n') row += std::string(21, ' ');
  }
  row += '\n';
  return row;
}

}  // namespace

bool CommandLine::has(std::string_view option) const {
  for (const Given& g : given) {
    if (g.option == option) return true;
  }
  return false;
}

std::optional<std::string> CommandLine::last(std::string_view option) const {
  std::optional<std::string> value;
  for (const Given& g : given) {
    if (g.option == option) value = g.value;
  }
  return value;
}

std::vector<std::string> CommandLine::every(std::string_view option) const {
  std::vector<std::string> values;
  for (const Given& g : given) {
    if (g.option == option) values.push_back(g.value);
  }
  return values;
}

CommandLine parse_command_line(const Program& program, std::span<const std::string_view> arguments) {
  const std::vector<Known> known = known_options(program);
  // getopt_long's tables: ":" first, so that a missing argument is told from an unknown option.
  std::string letters = ":h";
  std::vector<option> longs;
  std::vector<std::string> long_names;
  long_names.reserve(known.size() + 2);
  auto add_long = [&](std::string_view name, bool takes_argument, int code) {
    long_names.emplace_back(name);
    longs.push_back({long_names.back().c_str(), takes_argument ? required_argument : no_argument,
                     nullptr, code});
  };
  add_long(kHelp.name, false, 'h');
  add_long(kVersion, false, kFirstLongCode - 1);
  for (const Known& k : known) {
    const bool takes_argument = !k.option->argument.empty();
    add_long(k.option->name, takes_argument, k.code);
    if (k.option->letter != 0) {
      letters += k.option->letter;
      if (takes_argument) letters += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders what it is given: it gets copies.
  std::vector<std::string> words{std::string(program.name)};
  for (std::string_view a : arguments) words.emplace_back(a);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  CommandLine line;
  optind = 0;  // a new reading from the start, as glibc takes it
  opterr = 0;
  const int argc = static_cast<int>(words.size());
  for (;;) {
    const int code = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == 'h') {
      line.action = CommandLine::Action::help;
      return line;
    }
    if (code == kFirstLongCode - 1) {
      line.action = CommandLine::Action::version;
      continue;
    }
    if (code == '?' || code == ':') {
      line.action = CommandLine::Action::usage_error;
      line.error = refusal(known, argv[optind - 1], optopt, code == ':');
      return line;
    }
    for (const Known& k : known) {
      if (k.code == code) line.given.push_back({k.option->name, optarg ? optarg : ""});
    }
  }
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
  return line;
}

std::string help_text(const Program& program) {
  std::string text = "Usage: " + std::string(program.name) + " [OPTION]... ";
  text += program.operands;
  text += '\n';
  text += program.about;
  text += "\nOptions:\n";
  for (std::span<const Option> table : program.options) {
    for (const Option& o : table) text += option_rows(o);
  }
  text += option_rows(kHelp);
  text += option_rows({kVersionOption.name, 0, {}, program.version_help});
  text += "      --             what follows is no option, even when it begins with '-'\n";
  text += '\n';
  text += program.more;
  text += "See man " + std::string(program.name) + ".\n";
  return text;
}

std::string version_line(std::string_view program, std::string_view version) {
  std::string text(program);
  text += " (mailfeed) ";
  text += version;
  text += '\n';
  return text;
}

std::string_view package_version() { return MAILFEED_VERSION; }

CommandLine read_command_line(const Program& program, int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  CommandLine line = parse_command_line(program, arguments);
  if (line.action == CommandLine::Action::help) end_with_text(program, help_text(program), 0);
  if (line.action == CommandLine::Action::usage_error) end_with_usage_error(program, line.error);
  return line;
}

void end_with_usage_error(const Program& program, std::string_view error) {
  const std::string name(program.name);
  // A program's own check may quote what it was given: its control bytes go out as "?" too.
  std::string shown(error);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  end_with_text(program, name + ": " + shown + "\nTry '" + name + " --help'.\n", 2, true);
}

// Help and version texts are short and go out whole. A reader of a pipe that went away
// changes nothing (SIGPIPE is not ignored yet: it ends the program as it ends most tools).
void end_with_text(const Program& program, const std::string& text, int status,
                   bool on_standard_error) {
  std::FILE* stream = on_standard_error ? stderr : stdout;
  const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  if (!on_standard_error && !(whole && flushed)) {
    std::fprintf(stderr, "%.*s: cannot write standard output: %s\n",
                 static_cast<int>(program.name.size()), program.name.data(), std::strerror(errno));
    end_process(program.output_failed_status);
  }
  end_process(status);
}

std::string quoted_argument(std::string_view text) {
  std::string q = "'";
  for (char c : text) q += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  q += '\'';
  return q;
}
