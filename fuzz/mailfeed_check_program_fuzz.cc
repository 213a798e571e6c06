// Fuzz target: mailfeed-check's whole program, run in this process on a real file holding the
// input: the report with the file given by name, the tab-separated form with it on standard
// input, and the quiet report, each held against the reading done in memory; the exit status
// and the error lines for files that cannot be read.
//
// The first byte chooses the command line: bit 0 the file given twice (its BIDs then seen),
// bit 1 a file that does not exist among them, bit 2 a folder among them, bit 3 "--" in front
// of the names and a name that begins with "-". The reading of a file in pieces of any size is
// mailfeed_check_fuzz's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check_report.h"
#include "import_check.h"
#include "standard_streams.h"

int mailfeed_check_main(int argc, char** argv);

namespace {

struct Run {
  int status;
  std::string out;
  std::string err;
};

std::string folder() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/mailfeed_check_program_XXXXXX";
    // The names on the command line are relative to the folder, so that one may begin with "-".
    if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) std::abort();
    ::mkdir("a folder", 0700);
    return dir;
  }();
  return path;
}

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  ::close(fd);
}

// Runs the program with `args`; standard input is `input_path` when given.
Run run(const std::vector<std::string>& args, const std::string& input_path = "") {
  static StandardStreams streams;
  std::vector<std::string> words{"mailfeed-check"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int status = streams.run(input_path.empty() ? "/dev/null" : input_path.c_str(), [&] {
    return mailfeed_check_main(static_cast<int>(words.size()), argv.data());
  });
  return {status, streams.out(), streams.err()};
}

[[noreturn]] void differ(const char* what, const std::string& got, const std::string& wanted) {
  std::fprintf(stderr, "%s differs\n--- program:\n%s\n--- in memory:\n%s\n", what, got.c_str(),
               wanted.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool dashed = (choice & 0x08) != 0;
  folder();
  const std::string file = dashed ? "-import.in" : "import.in";
  write_file(file, content);

  // The names as the command line gives them, and for each whether it can be read.
  struct Name {
    std::string path;
    bool readable;
  };
  std::vector<Name> names{{file, true}};
  if (choice & 0x02) names.push_back({"no such file", false});
  if (choice & 0x04) names.push_back({"a folder", false});
  if (choice & 0x01) names.push_back({file, true});

  BidSet seen;
  Totals totals;
  std::string report;
  std::string quiet_report;
  std::string tsv;
  std::string errors;
  bool unreadable = false;
  for (const Name& name : names) {
    if (!name.readable) {
      unreadable = true;
      continue;
    }
    ImportCheck check(seen, [&](const Verdict& v) {
      totals.count(v);
      report += verdict_text(name.path, v);
      if (v.outcome == Outcome::dropped || v.outcome == Outcome::lost) {
        quiet_report += verdict_text(name.path, v);
      }
      tsv += verdict_tsv(v);
    });
    check.add(content);
    check.finish();
  }
  const int status = unreadable ? 2 : totals.losses() > 0 ? 1 : 0;

  auto arguments = [&](std::vector<std::string> options, bool first_from_input) {
    if (dashed) options.push_back("--");
    bool first = first_from_input;
    for (const Name& name : names) {
      options.push_back(first && name.path == file ? "-" : name.path);
      if (name.path == file) first = false;
    }
    return options;
  };
  auto check_errors = [&](const Run& got) {
    // One line for each name that cannot be read, naming it.
    std::size_t lines = 0;
    for (const char c : got.err) lines += c == '\n' ? 1 : 0;
    const std::size_t wanted = ((choice & 0x02) ? 1 : 0) + ((choice & 0x04) ? 1 : 0);
    if (lines != wanted) differ("the error lines", got.err, std::to_string(wanted) + " lines");
    if ((choice & 0x02) && got.err.find("mailfeed-check: no such file: ") == std::string::npos) {
      differ("the error lines", got.err, "a line for the file that does not exist");
    }
    if (got.status != status) {
      differ("the exit status", std::to_string(got.status), std::to_string(status));
    }
  };

  const Run plain = run(arguments({}, false));
  if (plain.out != report + summary_text(totals)) differ("the report", plain.out, report);
  check_errors(plain);
  const Run script = run(arguments({"--tsv"}, true), file);
  if (script.out != tsv) differ("the --tsv form", script.out, tsv);
  check_errors(script);
  const Run quiet = run(arguments({"--quiet"}, false));
  if (quiet.out != quiet_report + summary_text(totals)) {
    differ("the --quiet report", quiet.out, quiet_report);
  }
  check_errors(quiet);
  return 0;
}
