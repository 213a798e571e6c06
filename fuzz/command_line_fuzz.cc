// Fuzz target: a converter's start from any argument vector and any MAILFEED_DRIVE_C, run in
// this process: it ends with status 0 and the help or version text, or with status 2 and one
// message naming the tool on standard error, or it gives a run; never anything else, and
// nothing on standard output or standard error before a run. Each way out is held against a
// model of the command line written from a table of each program's options and the rules of
// GNU getopt_long: which way out, and for a run the options given, their values and INPUT.
//
// The first byte chooses the tool (its low two bits) and whether MAILFEED_DRIVE_C is set (bit
// 2); the rest, cut at every NUL byte, is the variable's value (when set) and then the
// arguments. The tools are described here as their main.cc files describe them, less the texts,
// INETFEED with its --fit options and their check.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fit_options.h"
#include "run.h"
#include "run_end.h"
#include "standard_streams.h"

namespace {

struct ToolEnded {
  int status;
};

struct Start {
  int status;  // -1: a run
  Run run;
  std::string out;
  std::string err;
};

// The start with standard input from /dev/null, standard output and error captured.
Start start(const ToolDescription& tool, std::vector<std::string> words) {
  static StandardStreams streams;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Start result{-1, {}, {}, {}};
  set_exit_hook([](int status) { throw ToolEnded{status}; });
  streams.run("/dev/null", [&] {
    try {
      result.run = start_run(tool, static_cast<int>(words.size()), argv.data());
    } catch (const ToolEnded& ended) {
      result.status = ended.status;
    }
  });
  set_exit_hook(nullptr);
  result.out = streams.out();
  result.err = streams.err();
  return result;
}

bool has(const std::vector<std::string>& arguments, std::string_view word) {
  return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

[[noreturn]] void wrong(const char* what, const Start& got) {
  std::fprintf(stderr, "%s: status %d\n--- standard output:\n%s\n--- standard error:\n%s\n", what,
               got.status, got.out.c_str(), got.err.c_str());
  std::abort();
}


// The model. A program's options as a table: long name, letter (0 for none), whether it takes
// an argument. Every converter has --help (-h), --version, --drive-c DIR and --verbose (-v);
// a program of the suite is one more row of kModels.
struct ModelOption {
  std::string_view name;
  char letter;
  bool argument;
};
constexpr ModelOption kEveryConverter[] = {
    {"help", 'h', false}, {"version", 0, false}, {"drive-c", 0, true}, {"verbose", 'v', false}};
struct ModelTool {
  std::string_view name;
  std::vector<ModelOption> own;
  bool fit_rules = false;  // --call is a call, and only with --fit
};
const ModelTool kModels[] = {
    {"orifeed1", {}},
    {"mirfeed1", {}},
    {"inetfeed",
     {{"fit", 0, false},
      {"call", 0, true},
      {"max-text", 0, true},
      {"domain", 0, true},
      {"senders", 0, true},
      {"bulletins", 0, true},
      {"authserv-id", 0, true},
      {"sender", 0, true},
      {"recipient", 0, true}},
     true},
};

struct Expected {
  int status = -1;  // 0 help or version, 2 a usage error, -1 a run
  bool help = false;
  std::vector<std::pair<std::string, std::string>> given;  // the options of a run, in order
  std::vector<std::string> operands;
};

bool is_call(const std::string& text) {
  if (text.empty() || text.size() > 6) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The words of a list: parted by blanks, tabs and commas.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words(1);
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// A mail domain: printable ASCII with a letter or digit in it, and none of "@", "%" or ",".
bool is_domain(const std::string& text) {
  bool letter_or_digit = false;
  for (const char c : text) {
    if (c <= ' ' || c >= 0x7F || c == '@' || c == '%' || c == ',') return false;
    letter_or_digit = letter_or_digit || std::isalnum(static_cast<unsigned char>(c));
  }
  return letter_or_digit;
}

// A byte count of --max-text: digits only, 1 to 64 MiB.
bool is_text_size(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long long n = std::stoll(text);
  return n >= 1 && n <= (64LL << 20);
}

// A folder the option or the variable may name: an absolute path to an existing folder.
bool good_folder(const std::string& path) {
  std::error_code error;
  return path.starts_with('/') && std::filesystem::is_directory(path, error);
}

// getopt_long over the arguments, options and operands in any order, then the converter's own
// checks in the order its start makes them.
Expected model(const ModelTool& tool, const std::vector<std::string>& arguments,
               const char* variable) {
  std::vector<ModelOption> options(std::begin(kEveryConverter), std::end(kEveryConverter));
  options.insert(options.end(), tool.own.begin(), tool.own.end());
  Expected e;
  const auto error = [&e] {
    e.status = 2;
    return e;
  };
  bool version = false;
  const auto take = [&](const ModelOption& o, const std::string& value) {
    if (o.name == "help") return true;
    if (o.name == "version") {
      version = true;
    } else {
      e.given.emplace_back(o.name, value);
    }
    return false;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--") {
      e.operands.insert(e.operands.end(), arguments.begin() + static_cast<long>(i) + 1,
                        arguments.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      e.operands.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      const std::size_t equals = a.find('=');
      const std::string name = a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      // The option of that name, else the only one whose name begins so.
      const ModelOption* found = nullptr;
      int starts = 0;
      for (const ModelOption& o : options) {
        if (o.name == name) {
          found = &o;
          starts = 1;
          break;
        }
        if (o.name.starts_with(name)) {
          found = &o;
          ++starts;
        }
      }
      if (starts != 1) return error();
      std::string value;
      if (equals != std::string::npos) {
        if (!found->argument) return error();
        value = a.substr(equals + 1);
      } else if (found->argument) {
        if (i + 1 == arguments.size()) return error();
        value = arguments[++i];
      }
      if (take(*found, value)) {
        e.status = 0;
        e.help = true;
        return e;
      }
      continue;
    }
    // Letters, one option each; none of them takes an argument.
    for (std::size_t k = 1; k < a.size(); ++k) {
      const ModelOption* found = nullptr;
      for (const ModelOption& o : options)
        if (o.letter != 0 && o.letter == a[k]) found = &o;
      if (found == nullptr) return error();
      if (take(*found, {})) {
        e.status = 0;
        e.help = true;
        return e;
      }
    }
  }
  if (e.operands.size() > 1) return error();
  if (tool.fit_rules) {
    // --call, --max-text and --domain are options of --fit; the gateway's other options are
    // options of --domain, and --sender wants a --recipient.
    const auto given = [&](std::string_view option) {
      return std::any_of(e.given.begin(), e.given.end(),
                         [&](const auto& g) { return g.first == option; });
    };
    for (const auto& [name, value] : e.given) {
      if (name == "call" && !is_call(value)) return error();
      if (name == "max-text" && !is_text_size(value)) return error();
      if (name == "domain") {
        const std::vector<std::string> domains = words_of(value);
        if (domains.empty() || !std::all_of(domains.begin(), domains.end(), is_domain))
          return error();
      }
      if (name == "bulletins") {
        for (const std::string& group : words_of(value))
          if (!is_call(group)) return error();
      }
    }
    for (const char* option : {"call", "max-text", "domain"})
      if (given(option) && !given("fit")) return error();
    for (const char* option : {"senders", "bulletins", "authserv-id", "sender", "recipient"})
      if (given(option) && !given("domain")) return error();
    if (given("sender") && !given("recipient")) return error();
  }
  std::optional<std::string> drive_c;
  for (const auto& [name, value] : e.given)
    if (name == "drive-c") drive_c = value;
  if (drive_c && !good_folder(*drive_c)) return error();
  if (!drive_c && variable != nullptr && variable[0] != '\0' && !good_folder(variable))
    return error();
  if (version) e.status = 0;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr ToolDescription kTools[] = {
      {.name = "orifeed1", .module_name = "ORIFEED1"},
      {.name = "mirfeed1", .module_name = "MIRFEED1", .own_statuses = "1 MIRFEED.CFG refused, "},
      {.name = "inetfeed",
       .module_name = "INETFEED",
       .options = kFitOptions,
       .own_statuses = "4 a mail skipped (--fit), ",
       .check_options = check_fit_options},
      {.name = "orifeed1", .module_name = "ORIFEED1"},
  };
  const ToolDescription& tool = kTools[data[0] & 3];
  const ModelTool& tool_model = kModels[(data[0] & 3) % 3];
  const std::string name(tool.name);
  std::vector<std::string> pieces{""};
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  std::size_t first_argument = 0;
  if (data[0] & 4) {
    ::setenv("MAILFEED_DRIVE_C", pieces[0].c_str(), 1);
    first_argument = 1;
  } else {
    ::unsetenv("MAILFEED_DRIVE_C");
  }
  std::vector<std::string> arguments(pieces.begin() + static_cast<long>(first_argument),
                                     pieces.end());
  if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
  std::vector<std::string> words{"/usr/bin/" + name};
  words.insert(words.end(), arguments.begin(), arguments.end());

  const Start got = start(tool, words);
  const Expected want = model(tool_model, arguments, std::getenv("MAILFEED_DRIVE_C"));
  if (got.status != want.status) wrong("another way out than the model of the command line", got);
  if (got.status == 0 && want.help != got.out.starts_with("Usage: ")) {
    wrong("the help and the version text mixed up", got);
  }
  if (got.status == -1) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const CommandLine::Given& g : got.run.command.given) given.emplace_back(g.option, g.value);
    if (given != want.given) wrong("other options or values than the model's", got);
    if (got.run.command.operands != want.operands) wrong("another INPUT than the model's", got);
    if (got.run.verbose != std::any_of(want.given.begin(), want.given.end(),
                                       [](const auto& g) { return g.first == "verbose"; })) {
      wrong("-v otherwise than the model", got);
    }
  }
  switch (got.status) {
    case 0:
      if (!got.err.empty()) wrong("text on standard error with status 0", got);
      if (!got.out.starts_with("Usage: " + name + " ") &&
          !got.out.starts_with(version_line(name, package_version()))) {
        wrong("status 0 and neither the help nor the version text", got);
      }
      if (!got.out.ends_with("\n")) wrong("a text without its line end", got);
      break;
    case 2:
      if (!got.out.empty()) wrong("text on standard output with status 2", got);
      if (!got.err.starts_with(name + ": ") || !got.err.ends_with("\n")) {
        wrong("a usage error without its message", got);
      }
      break;
    case -1: {
      if (!got.out.empty() || !got.err.empty()) wrong("text before the run", got);
      if (got.run.command.action != CommandLine::Action::run) wrong("a run that is none", got);
      if (got.run.command.operands.size() > 1) wrong("a run with two INPUTs", got);
      if (got.run.input && !has(arguments, *got.run.input)) {
        wrong("an INPUT that is no argument", got);
      }
      break;
    }
    default:
      wrong("a status other than 0, 2 or a run", got);
  }
  return 0;
}
