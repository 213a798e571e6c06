// The check's command line and the text of its report.
#include "check_report.h"

namespace {

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::imported: return "imported";
    case Outcome::changed: return "changed";
    case Outcome::dropped: return "dropped";
  }
  return "?";
}

std::string joined(const std::vector<std::string>& reasons) {
  std::string out;
  for (const std::string& r : reasons) {
    if (!out.empty()) out += "; ";
    out += r;
  }
  return out;
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options o;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a == "-" || a.empty() || a[0] != '-') {
      o.files.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--tsv") {
      o.tsv = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--seen") {
      if (i + 1 == args.size()) {
        error = "--seen needs a FILE";
        return std::nullopt;
      }
      o.seen_files.push_back(args[++i]);
    } else if (a.starts_with("--seen=")) {
      o.seen_files.push_back(a.substr(7));
    } else {
      error = "unknown option " + printable(a);
      return std::nullopt;
    }
  }
  if (!o.help && o.files.empty()) {
    error = "no import FILE given";
    return std::nullopt;
  }
  return o;
}

std::string usage_text() {
  return "Usage: mailfeed-check [OPTION]... FILE...\n"
         "Reads import files the way the mail box reads them and says, for every message,\n"
         "whether the mail box imports it as written, changes it, or drops it, and why.\n"
         "\n"
         "  --quiet, -q   print only the dropped messages (and the summary)\n"
         "  --seen FILE   BIDs the mail box holds already, one a line (may be given again)\n"
         "  --tsv         one line per message: number, line, verdict, reason, send line,\n"
         "                separated by tabs; no summary\n"
         "  --help, -h    this text\n"
         "\n"
         "A FILE of - is standard input. A BID of an earlier FILE counts as seen for the\n"
         "later ones, as when the files are imported one after another.\n"
         "Exit status: 0 when no message is dropped, 1 when one is, 2 for a wrong command\n"
         "line or a file that cannot be read.\n";
}

std::string verdict_text(std::string_view file, const Verdict& v) {
  std::string out = printable(file) + ":" + std::to_string(v.line) + ": message " +
                    std::to_string(v.number) + ": " + outcome_name(v.outcome);
  if (!v.reasons.empty()) out += ": " + printable(joined(v.reasons));
  out += "\n    " + printable(v.send_line) + "\n";
  return out;
}

std::string verdict_tsv(const Verdict& v) {
  return std::to_string(v.number) + "\t" + std::to_string(v.line) + "\t" + outcome_name(v.outcome) +
         "\t" + printable(joined(v.reasons)) + "\t" + printable(v.send_line) + "\n";
}

void Totals::count(const Verdict& v) {
  ++offered;
  switch (v.outcome) {
    case Outcome::imported: ++imported; break;
    case Outcome::changed: ++changed; break;
    case Outcome::dropped: ++dropped; break;
  }
}

std::string summary_text(const Totals& t) {
  return std::to_string(t.offered) + (t.offered == 1 ? " message" : " messages") + " offered: " +
         std::to_string(t.imported) + " imported, " + std::to_string(t.changed) + " changed, " +
         std::to_string(t.dropped) + " dropped\n";
}

void read_seen(std::string_view content, BidSet& seen) {
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    if (end == std::string_view::npos) end = content.size();
    std::string_view bid = content.substr(0, end);
    content.remove_prefix(end < content.size() ? end + 1 : end);
    while (!bid.empty() && (bid.back() == '\r' || bid.back() == ' ' || bid.back() == '\t'))
      bid.remove_suffix(1);
    while (!bid.empty() && (bid.front() == ' ' || bid.front() == '\t')) bid.remove_prefix(1);
    if (!bid.empty() && bid.front() == '$') bid.remove_prefix(1);
    if (!bid.empty()) seen.insert(bid);
  }
}
