// The messages of the forward file, their Internet mail, the notes back and the record.
#include "outbound_mail.h"

#include <algorithm>
#include <cstdio>

#include "cp437.h"
#include "import_check.h"

namespace {

// Plain range tests, not <cctype>: the result does not depend on the locale, and a byte from 0x80
// up, negative where char is signed, is legal input. Such bytes pass unchanged and count as
// neither letter nor digit.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_letter(c); }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Returns a view into the caller's bytes, so the result is valid only as long as they are. Text of
// blanks and tabs alone gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  // The length test comes first because the loop indexes `s` by the prefix's positions.
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

// The lines of a message's bytes, each without its LF and one CR before it.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  // The views point into `bytes`, which must outlive them. A final LF opens no further line:
  // "A\r\n\r\nB\r\n" gives "A", "" and "B", and empty input gives no line.
  std::vector<std::string_view> out;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Without this stop npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return out;
}

// FNV-1a in 64 bits. It gives the same value for the same bytes in every run, which std::hash does
// not promise; message_id_of and note_for need that to name a message the same way each time.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (char c : bytes) {
    // The cast keeps a byte from 0x80 up from being sign-extended over the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

// The "To: ADDRESS" of a first text line: the address, without angle brackets.
std::optional<std::string_view> to_line_address(std::string_view line) {
  // No "To:" gives nullopt, a bare "To:" an empty address. outbound_mail treats them differently:
  // the first falls back to the title, the second is refused.
  if (!starts_with_nocase(line, "to:")) return std::nullopt;
  std::string_view address = trimmed(line.substr(3));
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
    address = trimmed(address.substr(1, address.size() - 2));
  return address;
}

// A call or mail box name as it may stand in the local part of an address.
bool is_call(std::string_view call) {
  // Neither "%" nor "@" can pass, so outbound_mail can join call and mail box with them and the
  // parts stay distinct.
  return !call.empty() && call.size() <= ImportCheck::kCallMax &&
         std::all_of(call.begin(), call.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

// The mail box's own name in a hierarchical route, "X0BBS" of "X0BBS.LOC.TEST".
std::string_view first_part(std::string_view route) { return route.substr(0, route.find('.')); }

// The call and the mail box of the message's sender.
void sender_of(const ForwardMessage& m, std::string& call, std::string& bbs) {
  std::string_view from = m.from_line;
  const std::size_t at = from.find('@');
  if (at != std::string_view::npos) {
    call.assign(from.substr(0, at));
    bbs.assign(first_part(from.substr(at + 1)));
  } else {
    call.assign(from.empty() ? std::string_view(m.from) : from);
    bbs.clear();
    // Without a "From:" line, the mail box that wrote the first "R:" line is the sender's.
    for (const std::string& r : m.routes) {
      const std::size_t at_route = r.find("@:");
      if (at_route == std::string::npos) continue;
      std::string_view rest = std::string_view(r).substr(at_route + 2);
      // There is no break: each "R:" line with "@:" overwrites the one before, so the last in the
      // list decides.
      bbs.assign(first_part(rest.substr(0, rest.find(' '))));
    }
  }
}

// Lines of a note: at most 76 bytes, so that with CR LF each stays inside the mail box's piece.
// Every line after the first is indented, so that no text quoted in it begins a line: a line
// of its own could read as "/EX" or as a send line.
void note_lines(std::string_view text, std::string_view indent, std::string& out) {
  static constexpr std::string_view kMore = "  ";
  static constexpr std::size_t kMost = 76;
  std::string line(indent);
  std::size_t empty = indent.size();  // the size of a line with no word yet
  auto flush = [&] {
    out += line;
    out += "\r\n";
    // A continuation line starts with at least two blanks, even when `indent` is empty. `empty`
    // has to follow that new size, or the blanks would count as a word and be written as a line of
    // their own.
    line.assign(indent.size() > kMore.size() ? indent : kMore);
    empty = line.size();
  };
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.empty()) continue;
    // The 1 is the blank between words: a line of 70 bytes still takes a word of 5 (70 + 1 + 5 =
    // 76), while one of 6 goes to the next line.
    if (line.size() > empty && line.size() + 1 + word.size() > kMost) flush();
    if (line.size() > empty) line += ' ';
    // A word too long for a line is cut over several.
    while (line.size() + word.size() > kMost) {
      // A word of 100 bytes on a continuation line with two blanks is cut into 74 bytes here and
      // 26 on the line after it.
      const std::size_t room = kMost - line.size();
      line.append(word.substr(0, room));
      word.remove_prefix(room);
      flush();
    }
    line.append(word);
  }
  // The loop flushes only when the next word does not fit, so the last line is still held here.
  // Text without a word writes nothing at all.
  if (line.size() > empty) flush();
}

// Printable ASCII of a reason that a program wrote: other bytes become "?".
std::string plain(std::string_view s, std::size_t most) {
  std::string out;
  for (char c : s.substr(0, std::min(s.size(), most))) {
    const unsigned char u = static_cast<unsigned char>(c);
    // LF and tab become blanks, so that note_lines can break the text there. Each byte gives one
    // byte, so the result is no longer than `most`.
    out += (u >= 0x20 && u < 0x7F) ? c : (c == '\n' || c == '\t' ? ' ' : '?');
  }
  return out;
}

}  // namespace

std::vector<ForwardMessage> forward_messages(std::string_view file) {
  std::vector<ForwardMessage> out;
  // Where each line begins, so that the check's verdicts (by line) find their bytes.
  std::vector<std::size_t> line_start{0};
  for (std::size_t i = 0; i < file.size(); ++i)
    if (file[i] == '\n') line_start.push_back(i + 1);
  const auto start_of = [&](long long line) {
    // Verdict lines count from 1, the table from 0. A line behind the last one maps to the file's
    // size, which serves as the end of a message that closes the file.
    const std::size_t n = static_cast<std::size_t>(line - 1);
    return n < line_start.size() ? line_start[n] : file.size();
  };
  BidSet seen;
  ImportCheck check(seen, [&](const Verdict& v) {
    if (v.number == 0 || v.line == 0) return;
    ForwardMessage m;
    m.unfinished = v.end_line == 0;
    const std::size_t begin = start_of(v.line);
    const std::size_t end = m.unfinished ? file.size() : start_of(v.end_line + 1);
    if (end <= begin) return;
    // The bytes are copied before they are split, because the views in `lines` point into m.bytes.
    // The fields below are copies again, so `m` can be moved into `out` afterwards.
    m.bytes.assign(file.substr(begin, end - begin));
    m.send_line = v.send_line;
    const SendFields fields = read_fields(v.send_line);
    m.to = fields.to;
    m.from = fields.from;
    m.bid = fields.bid;
    const std::vector<std::string_view> lines = lines_of(m.bytes);
    // Index 0 is the send line. A message cut off right behind it leaves the title empty.
    std::size_t i = 1;
    if (i < lines.size()) m.title.assign(trimmed(lines[i++]));
    const std::size_t last = m.unfinished ? lines.size() : lines.size() - 1;  // the "/EX"
    while (i < last && lines[i].starts_with("R:")) m.routes.emplace_back(lines[i++]);
    // The mail box's header of the text: an empty line, "From: ", "To  : " and an empty line.
    std::size_t head = i;
    // `head` looks ahead and `i` follows it only once "From: " is found. Otherwise the empty line
    // passed here is still in front of `i` for the branch below.
    if (head < last && lines[head].empty()) ++head;
    if (head < last && lines[head].starts_with("From: ")) {
      m.from_line.assign(trimmed(lines[head].substr(6)));
      ++head;
      if (head < last && lines[head].starts_with("To  : ")) ++head;
      if (head < last && lines[head].empty()) ++head;
      i = head;
    } else if (i < last && lines[i].empty() && !m.routes.empty()) {
      // Without "From: " an empty line is dropped only behind "R:" lines, where it separates them
      // from the text. A message without routes keeps an empty first line as the user's own.
      ++i;
    }
    for (; i < last; ++i) m.text.emplace_back(lines[i]);
    out.push_back(std::move(m));
  });
  check.add(file);
  check.finish();
  return out;
}

bool is_internet_address(std::string_view a) {
  const std::size_t at = a.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= a.size() || a.size() > 254) return false;
  const std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  // `at == 0` was refused above, so front() and back() have a character to read. A leading "-"
  // could be taken for an option on a command line.
  if (local.size() > 64 || local.front() == '-' || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos)
    return false;
  // The characters a local part may have without quoting. Blanks, quotes, angle brackets, control
  // bytes and bytes from 0x80 up are not among them, so an accepted address cannot end the header
  // line it is put in.
  static constexpr std::string_view kAtext = "!#$%&'*+-/=?^_`{|}~.";
  for (char c : local)
    if (!is_alnum(c) && kAtext.find(c) == std::string_view::npos) return false;
  std::size_t start = 0, parts = 0;
  std::string_view label;
  // With "<=" a final dot leads to one more round, whose empty label is refused: "example.org."
  // fails. Without that dot `start` ends one past the size and the loop stops.
  while (start <= domain.size()) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    label = domain.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_alnum(c) && c != '-') return false;
    ++parts;
    start = dot + 1;
  }
  return parts >= 2 && label.size() >= 2 &&
         std::all_of(label.begin(), label.end(), [](char c) { return is_letter(c); });
}

std::string message_id_of(const ForwardMessage& m, std::string_view domain) {
  // "=" is itself written as "=3D", so different BIDs cannot give the same text: "AB/1" becomes
  // "AB=2F1". The BID keeps its case, only the domain is lowered.
  std::string id;
  for (char c : m.bid) {
    if (is_alnum(c) || c == '_' || c == '-') {
      id += c;
    } else {
      // Room for "=", two digits and the closing NUL. The cast below keeps a byte from 0x80 up
      // from printing as more than two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
      id += hex;
    }
  }
  // A message without a BID is named by the hash of its bytes, so the same message gets the same
  // ID in a later run.
  if (id.empty()) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "x%016llx", static_cast<unsigned long long>(fnv1a(m.bytes)));
    id = hex;
  }
  return "<" + id + "@" + lowered(domain) + ">";
}

std::string mail_date(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor, unlike a plain cast, rounds down for times before 1970 too, so the time of day is not
  // negative.
  const sys_days day = floor<days>(when);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(floor<seconds>(when - day));
  // Fixed English names, as strftime's would follow the locale. c_encoding counts from Sunday as
  // 0; months count from 1, hence the - 1 below.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02u %s %04d %02ld:%02ld:%02ld +0000",
                kDays[weekday(day).c_encoding()], static_cast<unsigned>(ymd.day()),
                kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return out;
}

// "R:270101/2054Z" gives 1 January 2027, 20:54. Years 70 to 99 belong to the 1900s, 00 to 69 to
// the 2000s.
std::string route_date(std::string_view r) {
  // "R:YYMMDD/HHMM": the mail box's time stamp, in UTC ("Z").
  if (r.size() < 13 || !r.starts_with("R:") || r[8] != '/') return {};
  int v[5];
  // Where each pair of digits starts. The last pair ends at index 12, which is why at least 13
  // bytes are asked for above.
  const std::size_t at[5] = {2, 4, 6, 9, 11};
  for (int k = 0; k < 5; ++k) {
    if (!is_digit(r[at[k]]) || !is_digit(r[at[k] + 1])) return {};
    v[k] = (r[at[k]] - '0') * 10 + (r[at[k] + 1] - '0');
  }
  using namespace std::chrono;
  // Two-digit years: the mail box's own time stamps are from 1970 on.
  const year_month_day ymd{year(v[0] < 70 ? 2000 + v[0] : 1900 + v[0]),
                           month(static_cast<unsigned>(v[1])), day(static_cast<unsigned>(v[2]))};
  // ok() refuses days the calendar lacks, such as 30 February. The empty result makes
  // outbound_mail use its fallback time.
  if (!ymd.ok() || v[3] > 23 || v[4] > 59) return {};
  return mail_date(sys_days(ymd) + hours(v[3]) + minutes(v[4]));
}

std::string utf8_of_cp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Only printable ASCII and the tab are copied. A CR left inside a line goes through glyph_of
    // like the other control bytes.
    if (c == '\t' || (u >= 0x20 && u < 0x7F)) {
      out += c;
    } else {
      out.append(glyph_of(u));
    }
  }
  return out;
}

std::string quoted_printable(const std::vector<std::string>& lines) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const std::string& line : lines) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char u = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      std::string piece;
      // A blank or tab at the end of a line is written as "=20" or "=09", because mail transport
      // may strip it there. "=" is escaped as it opens an escape.
      if ((u >= 33 && u <= 126 && u != '=') || ((u == ' ' || u == '\t') && !last)) {
        piece = static_cast<char>(u);
      } else {
        piece = {'=', kHex[u >> 4], kHex[u & 15]};
      }
      // A soft line break keeps each line at 76 characters with its "=".
      const std::size_t room = last ? 76 : 75;
      // Before the last character one column stays free for the "=" of a break. 76 letters fit on
      // one line; 80 become 75 with "=" and then 5. `piece` is added whole, so an "=XX" is not
      // split.
      if (column + piece.size() > room) {
        out += "=\n";
        column = 0;
      }
      out += piece;
      column += piece.size();
    }
    out += '\n';
  }
  return out;
}

std::string header_text(std::string_view utf8) {
  // Any control byte, even a tab, leads to the encoded form, so a line break in the value ends up
  // as "=0A" and cannot start a new header.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F &&
                                      static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out, word;
  const auto close = [&] {
    if (word.empty()) return;
    // LF and a blank continue the header on the next line. A mail reader drops white space between
    // two neighbouring encoded words, so no blank is added to the text.
    if (!out.empty()) out += "\n ";
    out += "=?utf-8?q?" + word + "?=";
    word.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    // A character is never split between two encoded words.
    std::size_t n = 1;
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0) n = 4; else if (lead >= 0xE0) n = 3; else if (lead >= 0xC0) n = 2;
    // A sequence cut off at the end of the text is taken as far as it goes, without reading behind
    // it.
    n = std::min(n, utf8.size() - i);
    std::string piece;
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned char u = static_cast<unsigned char>(utf8[i + k]);
      // Everything else is escaped, among it "?", "=" and "_", which have a meaning inside an
      // encoded word: "_" stands for a blank.
      if (is_alnum(static_cast<char>(u)) || u == '!' || u == '*' || u == '+' || u == '-' || u == '/')
        piece += static_cast<char>(u);
      else if (u == ' ')
        piece += '_';
      else
        piece += {'=', kHex[u >> 4], kHex[u & 15]};
    }
    // The 12 are "=?utf-8?q?" and "?=", which leaves 63. A two-byte character takes six, as
    // "=C3=A9": it still fits behind 57 characters, but behind 58 it opens a new word.
    if (word.size() + piece.size() > 75 - 12) close();
    word += piece;
    i += n;
  }
  close();
  return out;
}

std::string sender_call(const ForwardMessage& m) {
  std::string call, bbs;
  sender_of(m, call, bbs);
  for (char& c : call) c = upper(c);
  return call;
}

std::optional<OutboundMail> outbound_mail(const ForwardMessage& m, std::string_view domain,
                                          std::chrono::system_clock::time_point fallback,
                                          std::string& why) {
  // The checks run in order: whole message, sender, address. The first that fails sets `why` and
  // ends the call; `why` is left alone when the mail is made.
  if (m.unfinished) {
    why = "the forward file ends inside the message";
    return std::nullopt;
  }
  std::string call, bbs;
  sender_of(m, call, bbs);
  // An empty mail box is accepted and only leaves out the "%" part of the sender. The check also
  // lets the call stand unescaped in the From: header below.
  if (!is_call(call) || (!bbs.empty() && !is_call(bbs))) {
    why = "the sender \"" + plain(m.from_line.empty() ? m.from : m.from_line, 40) +
          "\" is no call a reply can come back to";
    return std::nullopt;
  }
  std::size_t text_from = 0;
  std::string recipient, subject = m.title;
  if (std::optional<std::string_view> to = m.text.empty() ? std::nullopt : to_line_address(m.text[0])) {
    // A "To:" line that names no address is refused at once; the title is not tried, even if it is
    // an address.
    if (!is_internet_address(*to)) {
      why = "the first line \"To: " + plain(*to, 60) + "\" names no Internet address";
      return std::nullopt;
    }
    recipient.assign(*to);
    text_from = 1;
    // Only one empty line is skipped; further ones stay part of the mail.
    if (text_from < m.text.size() && trimmed(m.text[text_from]).empty()) ++text_from;
  } else if (is_internet_address(m.title)) {
    recipient = m.title;
    subject = "(no subject)";
  } else {
    why = "no Internet address: neither the title nor a first line \"To: ADDRESS\" names one";
    return std::nullopt;
  }
  if (subject.empty()) subject = "(no subject)";

  OutboundMail mail;
  mail.recipient = recipient;
  const std::string local = bbs.empty() ? lowered(call) : lowered(call) + "%" + lowered(bbs);
  mail.sender = local + "@" + lowered(domain);
  mail.message_id = message_id_of(m, domain);

  std::vector<std::string> body;
  bool plain_ascii = true;
  for (std::size_t i = text_from; i < m.text.size(); ++i) {
    body.push_back(utf8_of_cp437(m.text[i]));
    // 998 bytes is the longest line the mail format allows, counted here after the change to
    // UTF-8. One longer line or one byte from 0x80 up puts the whole body in quoted-printable.
    if (body.back().size() > 998 ||
        std::any_of(body.back().begin(), body.back().end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      plain_ascii = false;
  }
  std::string date;
  // Only the last "R:" line is asked. If its time cannot be read, the fallback is used, not an
  // earlier line.
  if (!m.routes.empty()) date = route_date(m.routes.back());
  if (date.empty()) date = mail_date(fallback);

  std::string& out = mail.bytes;
  out += "From: " + call + " <" + mail.sender + ">\n";
  out += "To: " + recipient + "\n";
  out += "Subject: " + header_text(utf8_of_cp437(subject)) + "\n";
  out += "Date: " + date + "\n";
  out += "Message-ID: " + mail.message_id + "\n";
  for (const std::string& r : m.routes) out += "X-BBS-Route: " + header_text(utf8_of_cp437(r)) + "\n";
  out += "MIME-Version: 1.0\n";
  out += "Content-Type: text/plain; charset=utf-8\n";
  if (plain_ascii) {
    out += "Content-Transfer-Encoding: 7bit\n\n";
    for (const std::string& line : body) out += line + "\n";
  } else {
    out += "Content-Transfer-Encoding: quoted-printable\n\n";
    out += quoted_printable(body);
  }
  return mail;
}

namespace {

// A title as a note quotes it: its bytes as the mail box has them, a control byte as "?".
std::string without_controls(std::string_view s) {
  // Bytes from 0x80 up stay as they are, since the note goes back to the mail box and not into a
  // mail. A control byte such as CR could otherwise break the note's lines.
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

std::string note_for(const ForwardMessage& m, std::string_view reason) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The hash depends only on the message, not on the reason or the time, so a second note for it
  // has the same BID.
  std::uint64_t h = fnv1a("note " + (m.bid.empty() ? m.bytes : m.bid));
  std::string bid = "N";
  // Digits in base 36, lowest first, until the BID with its "N" has kBidMax characters.
  while (bid.size() < ImportCheck::kBidMax) {
    bid += kDigits[h % 36];
    h /= 36;
  }
  std::string title = "Not sent: " + (m.title.empty() ? "(no title)" : without_controls(m.title));
  if (title.size() > ImportCheck::kTitleKept) title.resize(ImportCheck::kTitleKept);
  // The mail box removes blanks at the end of a title.
  while (title.back() == ' ') title.pop_back();
  std::string out = "SP " + sender_call(m) + " < INET $" + bid + "\r\n" + title + "\r\n";
  note_lines("Your message for the Internet was not sent:", "", out);
  note_lines(plain(reason, 400), "  ", out);
  // Written directly, because note_lines gives no line for text without a word.
  out += "\r\n";
  note_lines("Message: " + plain(m.send_line, 79), "", out);
  note_lines("Title: " + without_controls(m.title), "", out);
  out += "/EX\r\n";
  return out;
}

std::map<std::string, Handed, std::less<>> read_record(std::string_view record) {
  // In a record without any LF, rfind gives npos, npos + 1 is 0 and the record counts as empty.
  std::map<std::string, Handed, std::less<>> out;
  // A last line without its LF was cut short by a stop: it does not count.
  record = record.substr(0, record.rfind('\n') + 1);
  for (std::string_view line : lines_of(record)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view word = line.substr(0, blank), id = line.substr(blank + 1);
    Handed state = Handed::no;
    if (word == "handing") state = Handed::handing;
    if (word == "sent") state = Handed::sent;
    if (word == "noted") state = Handed::noted;
    if (state == Handed::no || id.empty()) continue;  // a line cut short by a stop
    Handed& held = out[std::string(id)];
    // Needs the order of the Handed values: no, handing, sent, noted. A new entry starts at `no`,
    // and a "handing" line that follows "sent" for the same ID does not set it back.
    held = std::max(held, state);
  }
  return out;
}

std::string record_line(Handed state, std::string_view message_id) {
  // These words have to match those in read_record, which also counts a line only when its LF is
  // there.
  const char* word = state == Handed::sent ? "sent" : state == Handed::noted ? "noted" : "handing";
  return std::string(word) + " " + std::string(message_id) + "\n";
}

Taken taken_by_status(int status) {
  // The numbers are those of sysexits.h. A status not listed keeps the message for another run, so
  // an unexpected failure does not send a note back.
  switch (status) {
    case 0: return Taken::yes;
    case 65:  // the data format
    case 67:  // addressee unknown
    case 68:  // host name unknown
    case 77:  // permission denied
      return Taken::refused;
    default: return Taken::later;
  }
}

std::string run_line(const RunCount& c) {
  // Only 1 takes the singular, so zero reads "0 mails handed over".
  const auto count = [](long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string out = count(c.handed, "mail handed over", "mails handed over") + ", " +
                    count(c.noted, "note sent back", "notes sent back") + ", " +
                    count(c.kept, "message kept", "messages kept");
  // The tail parts appear only when they have something to tell: "2 mails handed over, 1 note sent
  // back, 0 messages kept; 1 message was done by a run before".
  if (c.kept > 0 && !c.kept_why.empty()) out += " (" + c.kept_why + ")";
  if (c.before > 0) out += "; " + count(c.before, "message was", "messages were") + " done by a run before";
  return out;
}
