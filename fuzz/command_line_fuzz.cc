// Fuzz target: a converter's start from any argument vector and any MAILFEED_DRIVE_C, run in
// this process: it ends with status 0 and the help or version text, or with status 2 and one
// message naming the tool on standard error, or it gives a run; never anything else, and
// nothing on standard output or standard error before a run.
//
// The first byte chooses the tool (its low two bits) and whether MAILFEED_DRIVE_C is set (bit
// 2); the rest, cut at every NUL byte, is the variable's value (when set) and then the
// arguments. The tools are described here as their main.cc files describe them, less the texts,
// INETFEED with its --fit options and their check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
