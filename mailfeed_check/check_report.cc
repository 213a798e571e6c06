// The text of the check's report.
#include "check_report.h"

namespace {

// Formats verdicts and totals as report lines, and loads known BIDs into a BidSet. Text taken from
// a verdict passes through printable, so a tab or control byte in the mail cannot split a column
// or a line.
const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::imported: return "imported";
    case Outcome::changed: return "changed";
    case Outcome::dropped: return "dropped";
    case Outcome::lost: return "lost";
  }
  return "?";
}

// An empty list gives an empty string, which keeps the reason column of verdict_tsv present but
// blank.
std::string joined(const std::vector<std::string>& reasons) {
  std::string out;
  for (const std::string& r : reasons) {
    if (!out.empty()) out += "; ";
    out += r;
  }
  return out;
}

}  // namespace

std::string verdict_text(std::string_view file, const Verdict& v) {
  // Number 0 marks text between messages, so the line reads "in:25: text: lost" instead of "in:25:
  // message 3: lost".
  std::string out = printable(file) + ":" + std::to_string(v.line) + ": " +
                    (v.number == 0 ? std::string("text") : "message " + std::to_string(v.number)) +
                    ": " + outcome_name(v.outcome);
  if (!v.reasons.empty()) out += ": " + printable(joined(v.reasons));
  out += "\n    " + printable(v.send_line) + "\n";
  return out;
}

std::string verdict_tsv(const Verdict& v) {
  return std::to_string(v.number) + "\t" + std::to_string(v.line) + "\t" + outcome_name(v.outcome) +
         "\t" + printable(joined(v.reasons)) + "\t" + printable(v.send_line) + "\n";
}

std::string summary_text(const Totals& t) {
  return std::to_string(t.offered) + (t.offered == 1 ? " message" : " messages") + " offered: " +
         std::to_string(t.imported) + " imported, " + std::to_string(t.changed) + " changed, " +
         std::to_string(t.dropped) + " dropped, " + std::to_string(t.lost) + " lost\n";
}

void read_seen(std::string_view content, BidSet& seen) {
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    if (end == std::string_view::npos) end = content.size();
    std::string_view bid = content.substr(0, end);
    // The last line may lack its LF; then end equals the size, and end + 1 would run past the
    // view.
    content.remove_prefix(end < content.size() ? end + 1 : end);
    while (!bid.empty() && (bid.back() == '\r' || bid.back() == ' ' || bid.back() == '\t'))
      bid.remove_suffix(1);
    while (!bid.empty() && (bid.front() == ' ' || bid.front() == '\t')) bid.remove_prefix(1);
    // read_fields stores a BID without its "$", so one is taken off here to make lookups match: "
    // $ABC \r" is held as "ABC". A line with only "$" adds nothing.
    if (!bid.empty() && bid.front() == '$') bid.remove_prefix(1);
    if (!bid.empty()) seen.insert(bid);
  }
}
