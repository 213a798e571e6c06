// The mail box's reading of an import file, written out rule by rule.
#include "mail_box.h"

#include <algorithm>

namespace reference {

namespace {

constexpr std::size_t kPieceBytes = 79;  // the mail box reads at most this many bytes at a time
constexpr std::size_t kTitleBytes = 60;  // the title it keeps
constexpr std::size_t kCallBytes = 6;    // an addressee or a sender
constexpr std::size_t kRouteBytes = 31;
constexpr std::size_t kRoutePartBytes = 6;
constexpr std::size_t kBidBytes = 12;

struct Piece {
  std::string raw;
  bool starts_line = false;
  bool ends_line = false;
  long long line = 0;
};

// The file in the pieces the mail box reads: up to and with an LF, at most 79 bytes.
std::vector<Piece> pieces_of(std::string_view file) {
  std::vector<Piece> pieces;
  Piece piece;
  bool at_line_start = true;
  long long line = 1;
  for (const char c : file) {
    if (piece.raw.empty()) {
      piece.starts_line = at_line_start;
      piece.line = line;
    }
    piece.raw += c;
    if (c == '\n' || piece.raw.size() == kPieceBytes) {
      piece.ends_line = c == '\n';
      at_line_start = c == '\n';
      if (c == '\n') ++line;
      pieces.push_back(piece);
      piece = Piece{};
    }
  }
  if (!piece.raw.empty()) pieces.push_back(piece);
  // The file's end ends its last line.
  if (!pieces.empty()) pieces.back().ends_line = true;
  return pieces;
}

// What the mail box keeps of a piece: the bytes in front of the first NUL or Ctrl-Z, less CR.
std::string kept(const std::string& raw) {
  std::string out;
  for (const char c : raw) {
    if (c == '\0' || c == '\x1a') break;
    if (c != '\r') out += c;
  }
  return out;
}

std::string without_lf(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The piece as written, less its LF and one CR in front of it.
std::string written(const std::string& raw) {
  std::string s = without_lf(raw);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string capitals(std::string s) {
  for (char& c : s) c = capital(c);
  return s;
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool any_control(const std::string& s) { return std::any_of(s.begin(), s.end(), is_control); }

bool has(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// "S" or "s", then a blank as the second or the third byte.
bool is_send(const std::string& k) {
  return k.size() >= 2 && (k[0] == 'S' || k[0] == 's') && (k[1] == ' ' || (k.size() >= 3 && k[2] == ' '));
}

bool is_end(const std::string& k) {
  return k.size() >= 3 && k[0] == '/' && capital(k[1]) == 'E' && capital(k[2]) == 'X';
}

// Nothing but blanks, tabs, CR and LF in front of the first NUL or Ctrl-Z.
bool is_blank(const std::string& raw) {
  for (const char c : raw) {
    if (c == '\0' || c == '\x1a') return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// A line a person would take for a send line: blanks or tabs, then a word of at most three
// bytes beginning "S" or "s", ended by a blank, a tab or the line's end.
bool meant_as_send(const Piece& piece) {
  const std::string k = without_lf(kept(piece.raw));
  std::size_t i = 0;
  while (i < k.size() && (k[i] == ' ' || k[i] == '\t')) ++i;
  if (i == k.size() || (k[i] != 'S' && k[i] != 's')) return false;
  std::size_t word = 0;
  while (i + word < k.size() && k[i + word] != ' ' && k[i + word] != '\t') ++word;
  return word <= 3;
}

struct Fields {
  bool addressee = false;
  std::string to, route, from, bid;
  bool has_route = false, has_from = false, has_bid = false;
  bool stray_word = false;
};

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The fields as the mail box reads them (`as_read`): the last sender and BID count, a sender's
// "@" part is the route, an "@" that ends a word takes the next word as the route, all in
// capitals. As written: the first sender and BID, the route behind the addressee's "@" only.
Fields fields_of(const std::string& line, bool as_read) {
  Fields f;
  const std::vector<std::string> w = words_of(line);
  if (w.size() < 2) return f;
  f.addressee = true;
  std::size_t i = 1;
  auto route_from = [&](const std::string& word, std::size_t at) {
    f.has_route = true;
    f.route = word.substr(at + 1);
    if (as_read && f.route.empty() && i + 1 < w.size()) f.route = w[++i];
  };
  const std::size_t at = w[1].find('@');
  f.to = w[1].substr(0, at);
  if (at != std::string::npos) route_from(w[1], at);
  bool sender_seen = false, bid_seen = false;
  for (++i; i < w.size(); ++i) {
    std::string word = w[i];
    if (word[0] == '<') {
      if (word == "<") {
        if (i + 1 == w.size()) break;
        word = w[++i];
      } else {
        word.erase(0, 1);
      }
      if (as_read || !sender_seen) {
        const std::size_t sender_at = word.find('@');
        f.from = word.substr(0, sender_at);
        f.has_from = !as_read || !f.from.empty();
        if (as_read && sender_at != std::string::npos) route_from(word, sender_at);
      }
      sender_seen = true;
    } else if (word[0] == '$') {
      if (as_read || !bid_seen) {
        f.bid = word.substr(1);
        f.has_bid = true;
      }
      bid_seen = true;
    } else {
      f.stray_word = true;
    }
  }
  if (as_read) {
    f.to = capitals(f.to);
    f.route = capitals(f.route);
    f.from = capitals(f.from);
    f.bid = capitals(f.bid);
  }
  return f;
}

bool bad_call(const std::string& call) {
  return call.size() > kCallBytes || has(call, '.') || any_control(call);
}

// Whether the mail box refuses a send line with these fields.
bool refused(const Fields& f) {
  if (!f.addressee || f.to.empty() || bad_call(f.to)) return true;
  if (f.has_route) {
    if (!f.route.empty() && f.route.back() == '.') return true;
    if (f.route.size() > kRouteBytes || has(f.route, '@') || any_control(f.route)) return true;
    std::size_t part = 0;
    for (const char c : f.route) {
      part = c == '.' ? 0 : part + 1;
      if (part > kRoutePartBytes) return true;
    }
  }
  if (f.has_from && bad_call(f.from)) return true;
  if (f.has_bid && (f.bid.empty() || f.bid.size() > kBidBytes || any_control(f.bid))) return true;
  return f.stray_word;
}

// A kind the mail box takes a message of, in any letter case.
bool known_kind(const std::string& line) {
  static const std::vector<std::string> kinds = {"S",  "SB", "SA", "SC", "SR",
                                                 "SX", "S$", "SP", "ST", "S1"};
  const std::string kind = capitals(line.substr(0, line.find(' ')));
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Bytes in the addressee or sender that have the first message stored of a file archived.
bool archives(const std::string& call) { return call.find_first_of("\"'()`<") != std::string::npos; }

// The title as the mail box stores it: 60 bytes at most, blanks and control bytes at the end
// removed.
std::string stored_title(const Piece& title) {
  std::string t = without_lf(kept(title.raw));
  if (t.size() > kTitleBytes) t.resize(kTitleBytes);
  while (!t.empty() && (t.back() == ' ' || is_control(t.back()))) t.pop_back();
  return t;
}

class Reading {
 public:
  explicit Reading(HeldBids& held) : held_(held) {}

  std::vector<MessageFate> read(std::string_view file) {
    pieces_ = pieces_of(file);
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      const std::string k = kept(p.raw);
      if (!in_message_) {
        if (is_send(k)) {
          close_passed(false);
          in_message_ = true;
          send_ = i;
          title_ = 0;
          number_of_message_ = ++number_;
        } else if (is_end(k)) {
          close_passed(false);
        } else if (!is_blank(p.raw)) {
          pass_over(p);
        }
        continue;
      }
      if (title_ == 0) {
        title_ = i;
        look_for_swallowed(p);
        continue;
      }
      if (is_end(k)) {
        end_message(i);
        continue;
      }
      look_for_swallowed(p);
    }
    if (in_message_) {
      // No title or no "/EX" before the end of the file.
      report({number_of_message_, pieces_[send_].line, written(pieces_[send_].raw), Fate::dropped,
              true});
      flush_swallowed();
    }
    close_passed(true);
    return out_;
  }

 private:
  void report(const MessageFate& m) { out_.push_back(m); }

  void flush_swallowed() {
    for (const MessageFate& m : swallowed_) report(m);
    swallowed_.clear();
    in_message_ = false;
  }

  // A send line inside a message that the mail box would take were it between messages: a
  // message of its own whose "/EX" in front was left out.
  void look_for_swallowed(const Piece& p) {
    const std::string k = without_lf(kept(p.raw));
    if (!p.starts_line || !is_send(k) || !known_kind(k) || refused(fields_of(k, true))) return;
    swallowed_.push_back({++number_, p.line, written(p.raw), Fate::lost, false});
  }

  void pass_over(const Piece& p) {
    bool meant = p.starts_line && meant_as_send(p);
    // Inside a lost message, such a line is only more of its text.
    if (meant && passed_open_ && passed_.number != 0) meant = false;
    if (meant) close_passed(false);
    if (!passed_open_) {
      passed_open_ = true;
      passed_ = {meant ? ++number_ : 0, p.line, written(p.raw), Fate::lost, false};
    }
  }

  void close_passed(bool at_file_end) {
    if (!passed_open_) return;
    passed_open_ = false;
    passed_.unfinished = at_file_end && passed_.number != 0;
    report(passed_);
  }

  void end_message(std::size_t end) {
    const Piece& send = pieces_[send_];
    const Piece& title = pieces_[title_];
    const std::string send_kept = without_lf(kept(send.raw));
    const Fields read = fields_of(send_kept, true);
    MessageFate m{number_of_message_, send.line, written(send.raw), Fate::imported, false};
    if (refused(read) || (read.has_bid && held_.count(read.bid) != 0)) {
      m.fate = Fate::dropped;
      report(m);
      flush_swallowed();
      return;
    }
    if (read.has_bid) held_.insert(read.bid);
    bool changed = false;
    if (!taken_ && (archives(read.to) || (read.has_from && archives(read.from)))) changed = true;
    taken_ = true;
    // The send line as stored: the mail box fills in its own sender or BID where none is read.
    if (!send.starts_line || !send.ends_line) {
      changed = true;
    } else {
      const std::string as_written = written(send.raw);
      const Fields w = fields_of(as_written, false);
      if (has(as_written, '\r') || !read.has_from || !read.has_bid || w.to != read.to ||
          w.route != read.route || w.from != read.from || w.bid != read.bid)
        changed = true;
    }
    if (!(title.starts_line && title.ends_line) || stored_title(title) != written(title.raw))
      changed = true;
    // The text: every CR is removed, so one that does not end a line changes it, and a NUL or
    // Ctrl-Z loses the rest of its piece.
    std::string text;
    for (std::size_t i = title_ + 1; i < end; ++i) text += pieces_[i].raw;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\0' || text[i] == '\x1a') changed = true;
      if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) changed = true;
    }
    // The end line is read as written only when it begins with "/EX" and begins a line.
    const std::string& end_raw = pieces_[end].raw;
    if (end_raw.size() < 3 || end_raw[0] != '/' || capital(end_raw[1]) != 'E' ||
        capital(end_raw[2]) != 'X' || !pieces_[end].starts_line)
      changed = true;
    m.fate = changed ? Fate::changed : Fate::imported;
    report(m);
    flush_swallowed();
  }

  HeldBids& held_;
  std::vector<Piece> pieces_;
  std::vector<MessageFate> out_;
  long long number_ = 0;
  bool taken_ = false;  // a message of this file is stored

  bool in_message_ = false;
  std::size_t send_ = 0, title_ = 0;  // title_ 0: no title read yet
  long long number_of_message_ = 0;
  std::vector<MessageFate> swallowed_;

  bool passed_open_ = false;
  MessageFate passed_;
};

}  // namespace

std::vector<MessageFate> mail_box_reading(std::string_view file, HeldBids& held) {
  return Reading(held).read(file);
}

}  // namespace reference
