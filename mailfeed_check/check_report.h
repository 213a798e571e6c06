// The check's command line and its report: verdict lines, the summary, and the script form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_check.h"
#include "text.h"

/// What the command line asks for.
struct Options {
  bool quiet = false;  ///< only the dropped messages and the summary
  bool tsv = false;    ///< one tab-separated line per message, no summary
  bool help = false;
  std::vector<std::string> seen_files;  ///< files of BIDs the mail box holds, one a line
  std::vector<std::string> files;       ///< the import files, in their order
};

/// The options of `args` (the arguments less the program name), or the reason they are wrong.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

/// The text of --help.
std::string usage_text();


/// The report line(s) for one verdict, each ended by an LF.
std::string verdict_text(std::string_view file, const Verdict& v);
/// The tab-separated line for one verdict: number, line, verdict, reason, send line.
std::string verdict_tsv(const Verdict& v);

/// Counts of the messages of every file.
struct Totals {
  long long offered = 0, imported = 0, changed = 0, dropped = 0;
  void count(const Verdict& v);
};
/// "N messages offered: I imported, C changed, D dropped", with an LF.
std::string summary_text(const Totals& t);

/// The BIDs of a --seen file's content: one a line, blanks and a CR around it ignored.
void read_seen(std::string_view content, BidSet& seen);
