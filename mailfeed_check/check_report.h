// The check's report: verdict lines, the summary, and the script form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import_check.h"
#include "text.h"

/// The report line(s) for one verdict, each ended by an LF.
std::string verdict_text(std::string_view file, const Verdict& v);
/// The tab-separated line for one verdict: number, line, verdict, reason, send line.
std::string verdict_tsv(const Verdict& v);

/// Counts of the messages of every file.
using Totals = CheckSummary;
/// "N messages offered: I imported, C changed, D dropped, L lost", with an LF.
std::string summary_text(const Totals& t);

/// The BIDs of a --seen file's content: one a line, blanks and a CR around it ignored.
void read_seen(std::string_view content, BidSet& seen);
