// mailfeed-check: reads import files and says what the mail box will do with each message.
// The reading and the verdicts are in import_check.cc, the report in check_report.cc; this file only
// moves bytes: the files in, the report out, the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import_check.h"
#include "check_report.h"

namespace {

constexpr int kUsage = 2;

void complain(const std::string& what) {
  const std::string line = "mailfeed-check: " + what + "\n";
  std::fputs(line.c_str(), stderr);
}

// Reads the whole of `name` (standard input for "-") in blocks, handing each to `take`.
// False, with the reason on standard error, when it cannot be read.
template <typename Take>
bool read_file(const std::string& name, Take take) {
  const bool standard_input = name == "-";
  int fd = standard_input ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    complain(printable(name) + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    complain(printable(name) + ": is a folder");
    if (!standard_input) ::close(fd);
    return false;
  }
  static char block[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      complain(printable(name) + ": " + std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    take(std::string_view(block, static_cast<std::size_t>(n)));
  }
  if (!standard_input) ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  const std::optional<Options> options = parse_options(args, error);
  if (!options) {
    complain(error + " (mailfeed-check --help tells more)");
    return kUsage;
  }
  if (options->help) {
    std::fputs(usage_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kUsage;
  }

  BidSet seen;
  for (const std::string& name : options->seen_files) {
    std::string content;
    if (!read_file(name, [&](std::string_view bytes) { content.append(bytes); })) return kUsage;
    read_seen(content, seen);
  }

  Totals totals;
  bool unreadable = false;
  for (const std::string& name : options->files) {
    const std::string shown = name == "-" ? "(standard input)" : name;
    ImportCheck check(seen, [&](const Verdict& v) {
      totals.count(v);
      if (options->quiet && v.outcome != Outcome::dropped && v.outcome != Outcome::lost) return;
      const std::string text = options->tsv ? verdict_tsv(v) : verdict_text(shown, v);
      std::fwrite(text.data(), 1, text.size(), stdout);
    });
    if (read_file(name, [&](std::string_view bytes) { check.add(bytes); })) {
      check.finish();
    } else {
      unreadable = true;
    }
  }
  if (!options->tsv) {
    const std::string summary = summary_text(totals);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain(std::string("cannot write the report: ") + std::strerror(errno));
    return kUsage;
  }
  if (unreadable) return kUsage;
  return totals.losses() > 0 ? 1 : 0;
}
