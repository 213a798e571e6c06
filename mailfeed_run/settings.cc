// Reading a feed's settings.
#include "settings.h"

#include <charconv>
#include <vector>

#include "text.h"

namespace {

using Take = std::string (*)(std::string_view value, Settings& settings);

// An empty path is not absolute, so a path setting can never be set to nothing.
bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Like the other readers here, returns an empty string on success and otherwise the reason,
// leaving into as it was.
std::string take_path(std::string_view key, std::string_view value, std::string& into) {
  if (!absolute(value)) {
    return std::string(key) + " wants an absolute path, not \"" + printable(value) + "\"";
  }
  into = value;
  return {};
}

// Takes the two words in small letters only: "Yes" and "1" are refused.
std::string take_yes_no(std::string_view key, std::string_view value, bool& into) {
  if (value != "yes" && value != "no") {
    return std::string(key) + "=" + printable(value) + " is neither yes nor no";
  }
  into = value == "yes";
  return {};
}

// Reads a whole number from 0 to most. Text that is no number and a number too large get different
// messages.
std::string take_seconds(std::string_view key, std::string_view value, int most, int& into) {
  int n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars alone would take "-5", and would stop at the x of "12x" without an error. Asking
  // for digits throughout refuses both, and the empty value too.
  const bool digits = !value.empty() && value.find_first_not_of("0123456789") == value.npos;
  if (!digits || (error != std::errc{} && error != std::errc::result_out_of_range)) {
    return std::string(key) + "=" + printable(value) + " is no number of seconds";
  }
  // A number too large for int leaves n at 0, which would pass n > most, so the error has to be
  // tested as well.
  if (error == std::errc::result_out_of_range || n > most) {
    return std::string(key) + "=" + printable(value) + " is out of range: 0 to " +
           std::to_string(most) + " seconds";
  }
  into = n;
  return {};
}

// A value inetfeed checks itself; here only that there is one.
std::string take_word(std::string_view key, std::string_view value, std::string& into) {
  if (value.empty()) return std::string(key) + " is set to nothing";
  into = value;
  return {};
}

// Ties a setting's name to the function that checks its value and stores it. read_settings looks a
// key up by its exact name.
struct Key {
  std::string_view name;
  Take take;
};

// The settings a feed knows, each read by its own line here.
constexpr Key kKeys[] = {
    {"TOOL",
     [](std::string_view v, Settings& s) -> std::string {
       if (v != "orifeed1" && v != "mirfeed1" && v != "inetfeed") {
         return "TOOL=" + printable(v) + " is none of orifeed1, mirfeed1, inetfeed";
       }
       s.tool = v;
       return {};
     }},
    {"IMPORT",
     [](std::string_view v, Settings& s) { return take_path("IMPORT", v, s.import_file); }},
    {"EXPORT",
     [](std::string_view v, Settings& s) { return take_path("EXPORT", v, s.export_file); }},
    {"MIRFEED_CFG",
     [](std::string_view v, Settings& s) { return take_path("MIRFEED_CFG", v, s.mirfeed_cfg); }},
    {"WAIT",
     [](std::string_view v, Settings& s) {
       // Read into a plain int first, because s.wait is optional and has to stay unset unless the
       // value is good. That keeps WAIT=0 apart from no WAIT at all.
       int n = 0;
       std::string why = take_seconds("WAIT", v, kMostWait, n);
       if (why.empty()) s.wait = n;
       return why;
     }},
    {"STRICT", [](std::string_view v, Settings& s) { return take_yes_no("STRICT", v, s.strict); }},
    {"ARCHIVE", [](std::string_view v, Settings& s) { return take_path("ARCHIVE", v, s.archive); }},
    {"SETTLE", [](std::string_view v,
                  Settings& s) { return take_seconds("SETTLE", v, kMostSettle, s.settle); }},
    {"FIT", [](std::string_view v, Settings& s) { return take_yes_no("FIT", v, s.fit); }},
    {"MAX_TEXT",
     [](std::string_view v, Settings& s) -> std::string {
       int n = 0;
       const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), n);
       const bool digits = !v.empty() && v.find_first_not_of("0123456789") == v.npos;
       if (!digits || (error != std::errc{} && error != std::errc::result_out_of_range)) {
         return "MAX_TEXT=" + printable(v) + " is no number of bytes";
       }
       // The lowest value is 1, because a max_text of 0 stands for not set in read_settings and
       // tool_arguments.
       if (error == std::errc::result_out_of_range || n < 1 || n > kMostMaxText) {
         return "MAX_TEXT=" + printable(v) + " is out of range: 1 to " +
                std::to_string(kMostMaxText) + " bytes";
       }
       s.max_text = n;
       return {};
     }},
    {"CALL",
     [](std::string_view v, Settings& s) -> std::string {
       // As inetfeed --call takes it: 1 to 6 letters and digits, the mail box's sender.
       const bool good = !v.empty() && v.size() <= 6 &&
                         v.find_first_not_of(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "0123456789") == v.npos;
       if (!good) return "CALL=" + printable(v) + " is no call: 1 to 6 letters and digits";
       s.call = v;
       return {};
     }},
    {"DOMAIN", [](std::string_view v, Settings& s) { return take_word("DOMAIN", v, s.domain); }},
    {"SENDERS", [](std::string_view v, Settings& s) { return take_path("SENDERS", v, s.senders); }},
    {"BULLETINS",
     [](std::string_view v, Settings& s) { return take_word("BULLETINS", v, s.bulletins); }},
    {"AUTHSERV_ID",
     [](std::string_view v, Settings& s) { return take_word("AUTHSERV_ID", v, s.authserv_id); }},
    {"FORWARD", [](std::string_view v, Settings& s) { return take_path("FORWARD", v, s.forward); }},
    {"SENDMAIL", [](std::string_view v, Settings& s) { return take_path("SENDMAIL", v, s.sendmail); }},
};

bool blank(char c) { return c == ' ' || c == '\t'; }
// Capitals and underscore only, so "tool=inetfeed" is refused as not KEY=VALUE rather than as an
// unknown setting.
bool key_byte(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// A good name holds no slash and does not begin with a dot, so the default export path that
// read_settings builds from it is one file directly in the spool directory. "host-2" is good; "",
// ".host" and "a/b" are not.
bool is_feed_name(std::string_view feed) {
  if (feed.empty() || feed.front() == '.' || feed.front() == '_' || feed.front() == '-') {
    return false;
  }
  for (char c : feed) {
    const bool good = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    if (!good) return false;
  }
  return true;
}

// Works in two passes: first each line is split, checked and stored through kKeys, then the
// settings are checked against each other. The first fault ends the reading with nothing returned
// and error set, so a caller never gets half-read settings.
std::optional<Settings> read_settings(std::string_view text, std::string_view feed,
                                      std::string_view file, std::string& error) {
  Settings settings;
  // Set before the lines are read, so that an EXPORT line replaces it.
  settings.export_file = "/var/spool/mailfeed/" + std::string(feed) + ".txt";
  std::vector<std::pair<std::string_view, long long>> given;  // each key and its line
  long long number = 0;
  // Holds number by reference, so the message names the line being read at the time of the call.
  auto refuse = [&](const std::string& why) {
    error = std::string(file) + " line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line feed: find then gives npos, substr above has taken all that
    // was left, and the empty view ends the loop.
    text = end == text.npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    // A "#" starts a comment only as the first byte after the blanks; further on it belongs to the
    // value.
    if (start == line.size() || line[start] == '#') continue;
    size_t eq = start;
    while (eq < line.size() && key_byte(line[eq])) ++eq;
    // The key must run right up to "=", so "TOOL =orifeed1" is refused, as is a line that begins
    // with "=".
    if (eq == start || eq == line.size() || line[eq] != '=') {
      return refuse("not KEY=VALUE: \"" + printable(line) + "\"");
    }
    const std::string_view key = line.substr(start, eq - start);
    std::string_view value = line.substr(eq + 1);
    // Tested before the quotes come off, so that a value in quotes may end in a blank: its last
    // byte is then the quote.
    if (!value.empty() && blank(value.back())) {
      return refuse(std::string(key) + "=\"" + printable(value) +
                    "\" ends in a blank: remove it, or put the value in double quotes");
    }
    // Takes off one pair only. The size test keeps a lone quote from serving as both ends, and a
    // quote at just one end stays in the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    for (char c : value) {
      // This refuses a tab inside a value as well, with or without quotes, and a CR other than the
      // one taken off at the line end.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        return refuse(std::string(key) + "=\"" + printable(value) + "\" holds a control byte");
      }
    }
    const Key* known = nullptr;
    for (const Key& k : kKeys) {
      if (k.name == key) known = &k;
    }
    if (known == nullptr) return refuse("unknown setting " + std::string(key));
    for (const auto& [name, at] : given) {
      if (name == key) {
        return refuse(std::string(key) + " is set on line " + std::to_string(at) +
                      " already: give it once");
      }
    }
    // Stores the table's own name, which lives as long as the program. A key is noted even for a
    // value such as FIT=no that leaves the settings at their default.
    given.emplace_back(known->name, number);
    if (std::string why = known->take(value, settings); !why.empty()) return refuse(why);
  }

  // For faults that belong to no single line; the message names the file alone.
  auto missing = [&](const std::string& why) {
    error = std::string(file) + ": " + why;
    return std::nullopt;
  };
  // FORWARD decides which kind of feed this is. It is non-empty exactly when the key was given,
  // because take_path refuses an empty value.
  const bool outbound = !settings.forward.empty();
  // Goes by the keys given, not by the values, since export_file always has a value and FIT=no
  // looks like no FIT. IMPORT, WAIT, ARCHIVE and DOMAIN are in neither list: both kinds of feed
  // may set them.
  for (const auto& [name, at] : given) {
    const bool outbound_key = name == "FORWARD" || name == "SENDMAIL";
    const bool inbound_key = name == "TOOL" || name == "EXPORT" || name == "MIRFEED_CFG" ||
                             name == "STRICT" || name == "SETTLE" || name == "FIT" || name == "CALL" || name == "MAX_TEXT" ||
                             name == "SENDERS" || name == "BULLETINS" || name == "AUTHSERV_ID";
    if (outbound && inbound_key) {
      return missing(std::string(name) + " is no setting of an outbound feed (FORWARD=)");
    }
    if (!outbound && outbound_key) return missing(std::string(name) + " needs FORWARD=");
  }
  if (outbound) {
    if (settings.domain.empty()) return missing("DOMAIN is not set (the gateway's mail domain)");
    // Mail goes out from the first of the gateway's domains: letters, digits, '-' and dots
    // between them.
    const std::string_view first = std::string_view(settings.domain).substr(0, settings.domain.find(','));
    // For "gate.example.org,example.org" this tests "gate.example.org". A single word without a
    // dot is refused, and so is a list that begins with a comma, whose first domain is empty.
    bool good = !first.empty() && first.front() != '.' && first.back() != '.' &&
                first.find("..") == first.npos && first.find('.') != first.npos;
    for (char c : first) {
      good = good && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.');
    }
    if (!good) {
      return missing("DOMAIN=" + printable(settings.domain) +
                     ": mail goes out from its first domain, and that is no mail domain (such as "
                     "gate.example.org)");
    }
    if (settings.import_file.empty()) {
      return missing("IMPORT is not set (the mail box's import file, for the notes back)");
    }
    if (settings.forward == settings.import_file) {
      return missing("FORWARD and IMPORT name the same file");
    }
    return settings;
  }
  if (settings.tool.empty()) return missing("TOOL is not set (orifeed1, mirfeed1 or inetfeed)");
  if (settings.import_file.empty())
    return missing("IMPORT is not set (the mail box's import file)");
  if (settings.tool == "mirfeed1" && settings.mirfeed_cfg.empty()) {
    return missing("MIRFEED_CFG is not set (mirfeed1's MIRFEED.CFG)");
  }
  // Comes before the checks that ask for FIT, so from here on FIT=yes implies inetfeed, and those
  // need not name the tool again.
  if (settings.tool != "inetfeed" &&
      (settings.fit || !settings.call.empty() || settings.max_text != 0)) {
    return missing("FIT, CALL and MAX_TEXT are settings of TOOL=inetfeed only");
  }
  if (!settings.call.empty() && !settings.fit) return missing("CALL needs FIT=yes");
  if (settings.max_text != 0 && !settings.fit) return missing("MAX_TEXT needs FIT=yes");
  const bool addressing = !settings.senders.empty() || !settings.bulletins.empty() ||
                          !settings.authserv_id.empty();
  if (!settings.domain.empty() && !settings.fit) return missing("DOMAIN needs FIT=yes");
  // DOMAIN has just been shown to need FIT, so these three, by needing DOMAIN, need FIT=yes and
  // inetfeed too.
  if (addressing && settings.domain.empty()) {
    return missing("SENDERS, BULLETINS and AUTHSERV_ID need DOMAIN");
  }
  // The default export counts here as well: for the feed "host" without an EXPORT line,
  // IMPORT=/var/spool/mailfeed/host.txt is refused.
  if (settings.export_file == settings.import_file) {
    return missing("EXPORT and IMPORT name the same file");
  }
  return settings;
}
