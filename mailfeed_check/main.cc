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

#include "check_report.h"
#include "command_line.h"
#include "import_check.h"

namespace {

// Shared by all the failures that keep the run from a full report, so that status 1 from `main`
// stays free for lost or dropped messages.
constexpr int kUsage = 2;

// `main` looks these up by their long names, so a name changed here must be changed there too.
constexpr Option kOptions[] = {
    {"quiet", 'q', {}, "print only the dropped and lost messages, and the summary"},
    {"seen", 0, "FILE", "BIDs the mail box holds already, one a line (may be given again)"},
    {"tsv", 0, {}, "one line per message: number, line, verdict, reason, send line,\n"
                   "separated by tabs; no summary"},
};

const Program kProgram = {
    .name = "mailfeed-check",
    .operands = "FILE...",
    .about =
        "Reads import files the way the mail box reads them and says, for every message,\n"
        "whether the mail box imports it as written, changes it, drops it, or loses it\n"
        "(passes it over, or takes it into the message before it), and why.\n",
    .options = {kOptions},
    .more =
        "A FILE of - is standard input. A BID of an earlier FILE counts as seen for the\n"
        "later ones, as when the files are imported one after another.\n"
        "Exit status: 0 when no message is dropped or lost, 1 when one is, 2 for a wrong\n"
        "command line, a file that cannot be read or a report that cannot be written.\n",
    .output_failed_status = kUsage,
};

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
  // Opening a folder for reading can succeed, so it is caught here with a plain message. If
  // `fstat` itself fails, the read below is left to report the trouble.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    complain(printable(name) + ": is a folder");
    if (!standard_input) ::close(fd);
    return false;
  }
  // Each read overwrites the block, so `take` must use or copy its bytes before it returns.
  static char block[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    // A signal came before any byte was read; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Blocks read before the error have already gone to `take`, so on false the caller may hold
      // part of the file.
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
  const CommandLine command = read_command_line(kProgram, argc, argv);
  if (command.action == CommandLine::Action::version) {
    end_with_text(kProgram, version_line(kProgram.name, package_version()), 0);
  }
  if (command.operands.empty()) end_with_usage_error(kProgram, "no import FILE given");
  const bool quiet = command.has("quiet");
  const bool tsv = command.has("tsv");

  // One set for the whole run: filled from the --seen files first, then added to by each import
  // file, so the order of the operands can change the verdicts.
  BidSet seen;
  for (const std::string& name : command.every("seen")) {
    std::string content;
    // The file is gathered whole because a BID may lie across two blocks. A failure ends the run
    // before any verdict, as duplicates could go unnoticed.
    if (!read_file(name, [&](std::string_view bytes) { content.append(bytes); })) return kUsage;
    read_seen(content, seen);
  }

  Totals totals;
  bool unreadable = false;
  for (const std::string& name : command.operands) {
    const std::string shown = name == "-" ? "(standard input)" : name;
    ImportCheck check(seen, [&](const Verdict& v) {
      // Counted before the --quiet test, so the summary and the exit status also cover verdicts
      // that are not printed.
      totals.count(v);
      if (quiet && v.outcome != Outcome::dropped && v.outcome != Outcome::lost) return;
      const std::string text = tsv ? verdict_tsv(v) : verdict_text(shown, v);
      std::fwrite(text.data(), 1, text.size(), stdout);
    });
    if (read_file(name, [&](std::string_view bytes) { check.add(bytes); })) {
      // Called only after a complete read. After a read error it would take the break for the end
      // of the file and could blame a message for a missing /EX.
      check.finish();
    } else {
      unreadable = true;
    }
  }
  if (!tsv) {
    const std::string summary = summary_text(totals);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
  }
  // Output is buffered, so a full disk may show only at the flush; `ferror` also catches an
  // earlier write that failed, as the results of `fwrite` are not looked at.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain(std::string("cannot write the report: ") + std::strerror(errno));
    return kUsage;
  }
  // Comes before the losses: with one unreadable file and a dropped message in another, the status
  // is 2.
  if (unreadable) return kUsage;
  return totals.losses() > 0 ? 1 : 0;
}
