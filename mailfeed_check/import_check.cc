// The mail box's reading of an import file: pieces, messages, fields and verdicts.
#include "import_check.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "byte_scan.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool has_control(std::string_view s) {
  for (char c : s)
    if (is_control(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out.append(s);
  out += '"';
  return out;
}

// "WHAT "VALUE" is longer than N characters", N from the table of limits.
std::string too_long(std::string_view what, std::string_view value, Field field) {
  return std::string(what) + " " + quoted(value) + " is longer than " +
         std::to_string(limit_of(field)) + " characters";
}

// A line less its line end: the LF and one CR before it.
std::string_view without_line_end(std::string_view s) {
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// What the mail box keeps of a piece: everything up to a NUL or Ctrl-Z byte, less its CR bytes.
void read_piece(std::string_view raw, std::string& out) {
  for (const char cut : {'\0', '\x1a'}) {
    if (const void* at = std::memchr(raw.data(), cut, raw.size()))
      raw = raw.substr(0, static_cast<std::size_t>(static_cast<const char*>(at) - raw.data()));
  }
  out.assign(raw);
  if (out.find('\r') != std::string::npos) std::erase(out, '\r');
}

// The first three bytes the mail box keeps of a piece: enough to tell a send line or an end line.
// Where none of the piece's first three bytes is a control byte, they are the piece's own and
// are looked at where they stand; only otherwise are they gathered byte by byte.
struct Lead {
  char kept[3];
  std::size_t n = 0;
  const char* in_piece = nullptr;  // the piece's own first three bytes, when they are kept as they stand
  std::string_view view() const { return in_piece ? std::string_view(in_piece, 3) : std::string_view(kept, n); }
};
Lead lead(std::string_view raw) {
  Lead l;
  if (raw.size() >= 3 && static_cast<unsigned char>(raw[0]) >= 0x20 &&
      static_cast<unsigned char>(raw[1]) >= 0x20 && static_cast<unsigned char>(raw[2]) >= 0x20) {
    l.in_piece = raw.data();
    return l;
  }
  for (char c : raw) {
    if (c == '\0' || c == '\x1a') break;
    if (c == '\r') continue;
    l.kept[l.n++] = c;
    if (l.n == 3) break;
  }
  return l;
}

bool is_send_line(std::string_view read) {
  return read.size() >= 2 && (read[0] == 'S' || read[0] == 's') &&
         (read[1] == ' ' || (read.size() >= 3 && read[2] == ' '));
}

bool is_end_line(std::string_view read) {
  return read.size() >= 3 && read[0] == '/' && upper(read[1]) == 'E' && upper(read[2]) == 'X';
}

// A piece that holds nothing but blanks, tabs and its line end, once CR bytes are removed and a
// NUL or Ctrl-Z has cut it: the empty lines the tools write between messages, a lone Ctrl-Z.
bool is_blank(std::string_view raw) {
  for (char c : raw) {
    if (c == '\0' || c == '\x1a') return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Why a piece that begins a line between messages, and reads like a send line to a person,
// is not one to the mail box: a kind word of at most three bytes beginning "S" or "s" that
// has no blank as its second or third byte. Empty for any other piece: it is plain text.
std::string not_send_line(std::string_view raw) {
  std::string read;
  read_piece(raw, read);
  if (!read.empty() && read.back() == '\n') read.pop_back();
  std::string_view rest = read;
  const std::size_t lead_blanks = std::min(rest.find_first_not_of(" \t"), rest.size());
  rest.remove_prefix(lead_blanks);
  if (rest.empty() || (rest[0] != 'S' && rest[0] != 's')) return {};
  const std::size_t word_end = std::min(rest.find_first_of(" \t"), rest.size());
  if (word_end > 3) return {};
  const std::string kind = quoted(rest.substr(0, word_end));
  if (lead_blanks > 0) return "a blank or tab in front of " + kind;
  if (word_end == rest.size()) {
    if (read.size() < without_line_end(raw).size() - std::count(raw.begin(), raw.end(), '\r'))
      return "the line is cut behind " + kind + " at a NUL or Ctrl-Z byte";
    return "nothing behind " + kind;
  }
  if (rest[word_end] == '\t') return "a tab behind " + kind + " is no blank";
  return kind + " is no kind: a blank must be the second or third byte";
}

// The kinds the mail box was seen to take as a message (B, P, T, 1), in any letter case; a
// send line of another kind word is not known to be one it takes.
bool takes_kind(std::string_view read) {
  static constexpr std::string_view kKinds[] = {"S", "SB", "SA", "SC", "SR", "SX", "S$",
                                                "SP", "ST", "S1"};
  std::string kind(read.substr(0, std::min(read.find(' '), read.size())));
  for (char& c : kind) c = upper(c);
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// The title the mail box keeps: its first 60 bytes, less blanks and control bytes at the end.
std::string_view kept_title(std::string_view read) {
  if (!read.empty() && read.back() == '\n') read.remove_suffix(1);
  if (read.size() > ImportCheck::kTitleKept) read = read.substr(0, ImportCheck::kTitleKept);
  while (!read.empty() && (read.back() == ' ' || is_control(static_cast<unsigned char>(read.back()))))
    read.remove_suffix(1);
  return read;
}

// The words of a send line, one after the other: runs of bytes between blanks.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}
  bool next(std::string_view& word) {
    while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
    if (rest_.empty()) return false;
    const std::size_t end = std::min(rest_.find(' '), rest_.size());
    word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }

 private:
  std::string_view rest_;
};

void to_upper(std::string& s) {
  for (char& c : s) c = upper(c);
}

SendFields fields(std::string_view send, bool as_read) {
  SendFields f;
  Words words(send);
  std::string_view word;
  if (!words.next(word) || !words.next(word)) {
    f.no_addressee = true;
    return f;
  }
  // The mail box takes the word behind an "@" that ends a word as the route, whatever it
  // holds; with no word behind it, the route is empty.
  const auto take_route = [&](std::string_view behind_at) {
    f.has_route = true;
    f.route_from_next = as_read && behind_at.empty() && words.next(behind_at);
    f.route.assign(behind_at);
  };
  const std::size_t at = word.find('@');
  f.to.assign(word.substr(0, at));
  if (at != std::string_view::npos) take_route(word.substr(at + 1));
  while (words.next(word)) {
    if (word[0] == '<') {
      // "<" alone names the sender in the next word, whatever it holds.
      if (word.size() == 1) {
        if (!words.next(word)) break;
      } else {
        word.remove_prefix(1);
      }
      ++f.froms;
      if (as_read || f.froms == 1) {
        const std::size_t from_at = word.find('@');
        f.from.assign(word.substr(0, from_at));
        // An empty sender is none: the mail box writes its own call.
        f.has_from = !as_read || !f.from.empty();
        if (as_read && from_at != std::string_view::npos) {
          f.from_had_at = true;
          take_route(word.substr(from_at + 1));
        }
      }
    } else if (word[0] == '$') {
      ++f.bids;
      if (as_read || f.bids == 1) {
        f.has_bid = true;
        f.bid.assign(word.substr(1));
      }
    } else {
      f.others.emplace_back(word);
    }
  }
  if (as_read) {
    to_upper(f.to);
    to_upper(f.route);
    to_upper(f.from);
    to_upper(f.bid);
  }
  return f;
}

void call_refusals(std::string_view what, std::string_view call, std::vector<std::string>& out) {
  if (call.size() > ImportCheck::kCallMax) out.push_back(too_long(what, call, Field::call));
  if (call.find('.') != std::string_view::npos)
    out.push_back(std::string(what) + " " + quoted(call) + " holds a \".\"");
  if (has_control(call)) out.push_back(std::string(what) + " holds a control byte");
}

}  // namespace

Archived archives_first(std::string_view call) {
  if (call.find_first_of(kArchivingBytes) != std::string_view::npos) return Archived::yes;
  if (call.find(kMaybeArchiving) != std::string_view::npos) return Archived::maybe;
  return Archived::no;
}

SendFields written_fields(std::string_view send) { return fields(send, false); }
SendFields read_fields(std::string_view send) { return fields(send, true); }

std::vector<std::string> refusals(const SendFields& f) {
  std::vector<std::string> out;
  if (f.no_addressee || f.to.empty()) {
    out.push_back("no addressee");
  } else {
    call_refusals("the addressee", f.to, out);
  }
  if (f.has_route) {
    if (!f.route.empty() && f.route.back() == '.') {
      out.push_back("the route " + quoted(f.route) + " ends in \".\"");
    } else {
      if (f.route.size() > ImportCheck::kRouteMax)
        out.push_back(too_long("the route", f.route, Field::route));
      std::size_t start = 0;
      while (start <= f.route.size()) {
        std::size_t dot = f.route.find('.', start);
        if (dot == std::string::npos) dot = f.route.size();
        if (dot - start > limit_of(Field::route_part)) {
          out.push_back(
              too_long("the route part", f.route.substr(start, dot - start), Field::route_part));
          break;
        }
        start = dot + 1;
      }
      if (f.route.find('@') != std::string::npos)
        out.push_back("the route " + quoted(f.route) + " holds a second \"@\"");
      if (has_control(f.route)) out.push_back("the route holds a control byte");
    }
  }
  if (f.has_from) call_refusals("the sender", f.from, out);
  if (f.has_bid) {
    if (f.bid.empty()) {
      out.push_back("an empty BID (the send line ends in \" $\")");
    } else {
      if (f.bid.size() > ImportCheck::kBidMax) out.push_back(too_long("the BID", f.bid, Field::bid));
      if (has_control(f.bid)) out.push_back("the BID holds a control byte");
    }
  }
  for (const std::string& word : f.others)
    out.push_back("the word " + quoted(word) + " is neither a sender (\"<\") nor a BID (\"$\")");
  return out;
}

BidSet::Key BidSet::key_of(std::string_view bid) {
  unsigned char bytes[16] = {};
  const std::size_t n = bid.size() < 15 ? bid.size() : 15;
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(upper(bid[i]));
  bytes[15] = static_cast<unsigned char>(n);
  Key k;
  std::memcpy(&k.low, bytes, 8);
  std::memcpy(&k.high, bytes + 8, 8);
  return k;
}

std::size_t BidSet::slot_of(const Key& key) const {
  const std::uint64_t mixed = (key.low ^ (key.high << 31 | key.high >> 33)) * 0x9E3779B97F4A7C15u;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(mixed >> shift_);; at = (at + 1) & mask) {
    const Key& held = slots_[at];
    if (held == key || (held.low == 0 && held.high == 0)) return at;
  }
}

void BidSet::grow() {
  std::vector<Key> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Key{});
  shift_ = 64 - std::countr_zero(slots_.size());
  for (const Key& key : old) {
    if (key.low != 0 || key.high != 0) slots_[slot_of(key)] = key;
  }
}

bool BidSet::contains(std::string_view bid) const {
  if (bid.size() > ImportCheck::kBidMax) return false;
  const Key key = key_of(bid);
  if (key == Key{}) return holds_empty_;
  return !slots_.empty() && slots_[slot_of(key)] == key;
}

void BidSet::insert(std::string_view bid) {
  if (bid.size() > ImportCheck::kBidMax) return;
  const Key key = key_of(bid);
  if (key == Key{}) {
    holds_empty_ = true;
    return;
  }
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  Key& slot = slots_[slot_of(key)];
  if (slot == key) return;
  slot = key;
  ++count_;
}

ImportCheck::ImportCheck(BidSet& seen, std::function<void(const Verdict&)> out)
    : seen_(seen), out_(std::move(out)) {
  pending_.reserve(kPiece);
}

// Where the piece that begins at `from` ends: at most `look` bytes, up to and with an LF. One
// scan for control bytes finds the line end of ordinary text (an LF, or a CR and an LF) and
// tells at once that the piece holds no other control byte, so that its text needs no second
// look; a piece with any other control byte is marked for a closer reading.
namespace {

struct PieceEnd {
  std::size_t size;
  bool plain;  // no control byte in the piece but the LF or CR LF that ends it
  bool lf;     // the piece ends at an LF
};
PieceEnd piece_end(const char* from, std::size_t look) {
  const char* const to = from + look;
  const char* const at = first_below(from, to, 0x20);
  const auto size = [&](const char* past) { return static_cast<std::size_t>(past - from); };
  if (at == to) return {look, true, false};
  if (*at == '\n') return {size(at + 1), true, true};
  if (*at == '\r' && to - at >= 2 && at[1] == '\n') return {size(at + 2), true, true};
  const void* lf = std::memchr(at, '\n', size(to) - size(at));
  if (lf) return {size(static_cast<const char*>(lf) + 1), false, true};
  return {look, false, false};
}

}  // namespace

void ImportCheck::add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!pending_.empty()) {
      if (pending_.size() == kPiece || pending_.back() == '\n') {
        take_piece(pending_, false, false);
        pending_.clear();
        continue;
      }
      const std::size_t room = kPiece - pending_.size();
      const std::size_t look = bytes.size() < room ? bytes.size() : room;
      const void* lf = std::memchr(bytes.data(), '\n', look);
      const std::size_t take =
          lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : look;
      pending_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      continue;
    }
    // A piece that lies whole in these bytes, and is known not to be the file's last, is
    // handled where it stands; only the last one is kept until more bytes or the end come.
    const std::size_t look = bytes.size() < kPiece ? bytes.size() : kPiece;
    const PieceEnd end = piece_end(bytes.data(), look);
    if (end.lf || end.size < bytes.size()) {
      take_piece(bytes.substr(0, end.size), false, end.plain);
    } else {
      pending_.assign(bytes.data(), end.size);
    }
    bytes.remove_prefix(end.size);
  }
}

void ImportCheck::finish() {
  if (!pending_.empty()) take_piece(pending_, true, false);
  pending_.clear();
  if (phase_ == Phase::title) end_message("no title line before the end of the file", true);
  if (phase_ == Phase::text) end_message("no /EX before the end of the file", true);
  end_passed_over(true);
}

void ImportCheck::take_piece(std::string_view raw, bool at_end, bool plain) {
  const bool lf = raw.back() == '\n';
  const Piece piece{raw, starts_line_, lf || at_end, line_, plain};
  starts_line_ = lf;
  if (lf) ++line_;
  switch (phase_) {
    case Phase::seek: {
      const Lead kept = lead(raw);
      if (is_send_line(kept.view())) {
        end_passed_over(false);
        start_message(piece);
      } else if (is_end_line(kept.view())) {
        // An "/EX" between messages ends what was passed over; alone, it loses nothing.
        end_passed_over(false);
      } else if (!is_blank(raw)) {
        pass_over(piece);
      }
      break;
    }
    case Phase::title:
      take_title(piece);
      break;
    case Phase::text:
      take_text(piece);
      break;
  }
}

void ImportCheck::pass_over(const Piece& piece) {
  std::string why = piece.starts_line ? not_send_line(piece.raw) : std::string();
  // A line that was meant as a send line begins a lost message of its own, unless it stands
  // in the text of one already.
  if (!why.empty() && passed_open_ && passed_.number != 0) why.clear();
  if (!why.empty()) end_passed_over(false);
  if (!passed_open_) {
    passed_open_ = true;
    passed_.number = why.empty() ? 0 : ++number_;
    passed_.line = piece.line;
    passed_.send_line.assign(without_line_end(piece.raw));
    passed_.outcome = Outcome::lost;
    passed_.reasons.clear();
    passed_.unfinished = false;
    passed_why_ = std::move(why);
  }
  passed_last_line_ = piece.line;
}

void ImportCheck::end_passed_over(bool at_file_end) {
  if (!passed_open_) return;
  passed_open_ = false;
  if (passed_.number == 0) {
    std::string where = passed_last_line_ > passed_.line
                            ? " (lines " + std::to_string(passed_.line) + " to " +
                                  std::to_string(passed_last_line_) + ")"
                            : std::string();
    passed_.reasons.push_back("text between messages: the mail box passes it over" + where);
  } else {
    passed_.reasons.push_back("no send line (" + passed_why_ +
                              "): the mail box passes over the message");
    passed_.unfinished = at_file_end;
  }
  out_(passed_);
}

void ImportCheck::swallow(const Piece& piece, const char* where) {
  // Only a line the mail box would take as a message of its own, were it between messages,
  // tells of an "/EX" left out: text that merely begins like one ("So we went", a quoted
  // send line with a word too many) is text the writer meant.
  std::string read;
  read_piece(piece.raw, read);
  if (!read.empty() && read.back() == '\n') read.pop_back();
  if (!takes_kind(read) || !refusals(read_fields(read)).empty()) return;
  Verdict v;
  v.number = ++number_;
  v.line = piece.line;
  v.send_line.assign(without_line_end(piece.raw));
  v.outcome = Outcome::lost;
  v.reasons.push_back("no /EX in front of it: the mail box reads it as " + std::string(where) +
                      " of message " + std::to_string(verdict_.number));
  swallowed_.push_back(std::move(v));
}

void ImportCheck::start_message(const Piece& piece) {
  verdict_.number = ++number_;
  verdict_.line = piece.line;
  verdict_.end_line = 0;
  verdict_.send_line.assign(without_line_end(piece.raw));
  verdict_.outcome = Outcome::imported;
  verdict_.reasons.clear();
  verdict_.unfinished = false;
  read_piece(piece.raw, send_read_);
  if (!send_read_.empty() && send_read_.back() == '\n') send_read_.pop_back();
  send_starts_line_ = piece.starts_line;
  send_ends_line_ = piece.ends_line;
  phase_ = Phase::title;
}

void ImportCheck::take_title(const Piece& piece) {
  if (piece.starts_line && is_send_line(lead(piece.raw).view())) swallow(piece, "the title");
  read_piece(piece.raw, title_read_);
  title_whole_ = piece.starts_line && piece.ends_line;
  title_written_.assign(without_line_end(piece.raw));
  text_cr_ = text_cut_ = false;
  text_ex_inside_ = 0;
  cr_open_ = false;
  phase_ = Phase::text;
}

void ImportCheck::take_text(const Piece& piece) {
  const Lead kept = lead(piece.raw);
  if (is_end_line(kept.view())) {
    // A CR before the "/EX" is removed first: the line ends the message, written or not.
    if ((cr_open_ && piece.raw[0] != '\n') || !is_end_line(piece.raw)) text_cr_ = true;
    if (!piece.starts_line) text_ex_inside_ = piece.line;
    verdict_.end_line = piece.line;
    end_message(nullptr);
    return;
  }
  if (piece.starts_line && is_send_line(kept.view())) swallow(piece, "text");
  // A plain piece after a byte that was no CR leaves the text as written: no CR is open, and
  // none, nor a NUL or Ctrl-Z, stands inside it.
  if (piece.plain && !cr_open_) return;
  // Only CR, NUL and Ctrl-Z make the text held differ from the text written, and all three
  // are control bytes: the scan stops at control bytes only.
  std::string_view raw = piece.raw;
  const bool crlf = raw.ends_with("\r\n");
  if (crlf) raw.remove_suffix(2);
  const char* at = raw.data();
  const char* const end = at + raw.size();
  if (!cr_open_) at = first_below(at, end, 0x20);
  for (; at < end; ++at) {
    const char c = *at;
    if (cr_open_ && c != '\n') text_cr_ = true;
    cr_open_ = c == '\r';
    if (c == '\0' || c == '\x1a') text_cut_ = true;
    if (!cr_open_) at = first_below(at + 1, end, 0x20) - 1;
  }
  if (crlf) {
    if (cr_open_) text_cr_ = true;
    cr_open_ = false;
  }
}

void ImportCheck::report(Verdict& v) {
  out_(v);
  for (Verdict& s : swallowed_) out_(s);
  swallowed_.clear();
}

void ImportCheck::end_message(const char* dropped_because, bool unfinished) {
  phase_ = Phase::seek;
  verdict_.unfinished = unfinished;
  std::vector<std::string>& reasons = verdict_.reasons;
  if (dropped_because) reasons.emplace_back(dropped_because);
  const SendFields read = read_fields(send_read_);
  const std::string_view send_written = verdict_.send_line;
  for (std::string& r : refusals(read)) reasons.push_back(std::move(r));
  if (read.has_bid && seen_.contains(read.bid))
    reasons.push_back("the BID " + quoted(read.bid) + " came before");
  if (!reasons.empty()) {
    verdict_.outcome = Outcome::dropped;
    report(verdict_);
    return;
  }
  if (read.has_bid) seen_.insert(read.bid);
  const Archived archived =
      taken_ ? Archived::no
             : std::max(archives_first(read.to),
                        read.has_from ? archives_first(read.from) : Archived::no);
  taken_ = true;

  // Changed: what the mail box holds differs from what is written.
  if (archived == Archived::yes)
    reasons.push_back("the first message taken from the file, its addressee or sender holding "
                      "one of " + std::string(kArchivingBytes) +
                      ", is stored with status A (archived, not new)");
  if (archived == Archived::maybe)
    reasons.push_back("the first message taken from the file, its addressee or sender holding "
                      "a " + quoted(std::string(1, kMaybeArchiving)) +
                      ", may be stored with status A (archived, not new)");
  const bool send_whole = send_starts_line_ && send_ends_line_;
  const std::string piece = std::to_string(kPiece);
  if (!send_starts_line_)
    reasons.push_back("the send line begins inside a line longer than " + piece + " bytes");
  if (!send_ends_line_)
    reasons.push_back("the send line is longer than " + piece +
                      " bytes with its line end: its end becomes the title");
  if (send_whole) {
    const SendFields written = written_fields(send_written);
    // Without a sender or a BID the mail box fills in one of its own.
    const bool same = written.to == read.to && written.route == read.route &&
                      written.from == read.from && written.bid == read.bid && read.has_from &&
                      read.has_bid;
    // A CR inside the send line changes what it reads as, even where the fields come out the same.
    const bool cr = send_written.find('\r') != std::string::npos;
    if (cr) reasons.emplace_back("CR bytes are removed from the send line");
    if (!same) {
      const std::size_t before = reasons.size();
      if (send_written.find_first_of(std::string_view("\0\x1a", 2)) != std::string::npos)
        reasons.emplace_back("the send line is cut at a NUL or Ctrl-Z byte");
      if (!read.has_bid && archived == Archived::yes)
        reasons.emplace_back("no BID: stored with an empty one, so a second import is not caught");
      else if (!read.has_bid && archived == Archived::maybe)
        reasons.emplace_back("no BID: the mail box makes one up, or leaves it empty if it "
                             "archives the message, so a second import is not caught");
      else if (!read.has_bid)
        reasons.emplace_back("no BID: the mail box makes one up, so a second import is not caught");
      if (!read.has_from) reasons.emplace_back("no sender: the mail box writes its own call");
      if (read.froms > 1) reasons.emplace_back("more than one sender: the last one counts");
      if (read.bids > 1) reasons.emplace_back("more than one BID: the last one counts");
      if (read.from_had_at) reasons.emplace_back("the sender's \"@\" part becomes the route");
      if (read.route_from_next)
        reasons.push_back("the word " + quoted(read.route) + " behind an \"@\" that ends a word "
                          "becomes the route");
      const auto capitals = [&](const char* what, const std::string& w, const std::string& r) {
        if (w != r && upper(w) == r) reasons.push_back(std::string(what) + " put in capitals");
      };
      capitals("the addressee", written.to, read.to);
      capitals("the route", written.route, read.route);
      capitals("the sender", written.from, read.from);
      capitals("the BID", written.bid, read.bid);
      if (reasons.size() == before && !cr)
        reasons.emplace_back("the send line's fields are read otherwise");
    }
  }

  const std::string_view title = kept_title(title_read_);
  std::string_view title_read = title_read_;
  if (title_read.ends_with('\n')) title_read.remove_suffix(1);
  const auto title_cut = [] {
    return "the title is cut at " + std::to_string(kTitleKept) + " characters";
  };
  if (!title_whole_) {
    if (send_ends_line_) {
      if (title_read.size() > kTitleKept) reasons.push_back(title_cut());
      reasons.push_back("the title line is longer than " + piece +
                        " bytes with its line end: its end goes into the text");
    }
  } else if (title != title_written_) {
    const std::size_t before = reasons.size();
    if (title_written_.find_first_of(std::string_view("\0\x1a", 2)) != std::string::npos)
      reasons.emplace_back("the title is cut at a NUL or Ctrl-Z byte");
    if (title_written_.find('\r') != std::string::npos)
      reasons.emplace_back("CR bytes are removed from the title");
    if (title_read.size() > kTitleKept) reasons.push_back(title_cut());
    if (reasons.size() == before)
      reasons.emplace_back("blanks or control bytes at the end of the title are removed");
  }
  if (text_cr_) reasons.emplace_back("CR bytes are removed from the text");
  if (text_cut_)
    reasons.push_back("a NUL or Ctrl-Z byte in the text: the rest of its " + piece +
                      "-byte piece is lost");
  if (text_ex_inside_)
    reasons.push_back("line " + std::to_string(text_ex_inside_) + " holds \"/EX\" at a " + piece +
                      "-byte boundary: the message ends there");
  verdict_.outcome = reasons.empty() ? Outcome::imported : Outcome::changed;
  report(verdict_);
}

void CheckSummary::count(const Verdict& v) {
  ++offered;
  switch (v.outcome) {
    case Outcome::imported: ++imported; break;
    case Outcome::changed: ++changed; break;
    case Outcome::dropped: ++dropped; break;
    case Outcome::lost: ++lost; break;
  }
  if (v.unfinished) ends_inside_message = true;
  if ((v.outcome == Outcome::dropped || v.outcome == Outcome::lost) && first_loss_line == 0) {
    first_loss_line = v.line;
    first_loss = v.reasons.empty() ? std::string() : v.reasons.front();
  }
}
