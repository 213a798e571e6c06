// The --fit form's rules on bytes: send line, BID, title, text lines, code page 437.
#include "fit_rules.h"

#include <glib.h>

#include <array>

#include "cp437.h"

namespace fit {

namespace {

bool is_blank_or_control(unsigned char c) { return c <= ' ' || c == 0x7F; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "/EX" in any letter case at `at`, counting only the bytes that text_line keeps.
bool starts_with_ex_after(std::string_view text, std::size_t at) {
  std::string_view rest = "/EX";
  for (std::size_t i = at; i < text.size() && !rest.empty(); ++i) {
    const char c = text[i];
    if (c == '\0' || c == '\x1a' || c == '\r') continue;
    if (upper(c) != rest[0]) return false;
    rest.remove_prefix(1);
  }
  return rest.empty();
}

// The first bytes of the line that text_line keeps begin "S" or "s" with a blank as the
// second or third byte.
bool reads_as_send_line(std::string_view line) {
  char lead[3];
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size() && n < 3; ++i) {
    const char c = line[i];
    if (c != '\0' && c != '\x1a' && c != '\r') lead[n++] = c;
  }
  return n >= 2 && (lead[0] == 'S' || lead[0] == 's') &&
         (lead[1] == ' ' || (n == 3 && lead[2] == ' '));
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[6];
  const gint count = g_unichar_to_utf8(static_cast<gunichar>(c), bytes);
  out.append(bytes, static_cast<std::size_t>(count));
}

// Characters of mail that code page 437 lacks, with what a reader takes for them.
struct StandIn {
  char32_t code_point;
  std::string_view text;
};
constexpr StandIn kStandIns[] = {
    {0x00A0, " "},   {0x00A9, "(C)"}, {0x00AE, "(R)"}, {0x2010, "-"},   {0x2011, "-"},
    {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},
    {0x2019, "'"},   {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},
    {0x201E, "\""},  {0x201F, "\""},  {0x2022, "*"},   {0x2026, "..."}, {0x2032, "'"},
    {0x2033, "\""},  {0x2039, "<"},   {0x203A, ">"},   {0x20AC, "EUR"}, {0x2122, "(TM)"},
    {0x2212, "-"},   {0x00D7, "x"},   {0x2009, " "},   {0x200B, ""},    {0xFEFF, ""},
    {0x0152, "OE"},  {0x0153, "oe"},  {0x0141, "L"},   {0x0142, "l"},   {0x00D8, "O"},
    {0x00F8, "o"},   {0x0110, "D"},   {0x0111, "d"},   {0x0131, "i"},   {0x00DE, "Th"},
    {0x00FE, "th"},  {0x00D0, "D"},   {0x00F0, "d"},   {0x02DC, "~"},   {0x02C6, "^"},
};

// The byte of the character in code page 437 when it is a letter, digit or sign there (never a
// control byte), or -1.
int cp437_byte(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  if (c < 0xA0 && c >= 0x7F) return -1;
  const int byte = byte_of_glyph(c);
  return byte >= 0x80 ? byte : -1;
}

void append_cp437(std::string& out, char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n') {
    out += static_cast<char>(c);
    return;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return;
  for (const StandIn& s : kStandIns) {
    if (s.code_point == c) {
      out += s.text;
      return;
    }
  }
  if (const int byte = cp437_byte(c); byte >= 0) {
    out += static_cast<char>(byte);
    return;
  }
  // A letter with an accent that code page 437 lacks reads as the letter.
  gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
  if (g_unichar_fully_decompose(static_cast<gunichar>(c), FALSE, parts,
                                G_UNICHAR_MAX_DECOMPOSITION_LENGTH) > 0 &&
      parts[0] != c) {
    if (const int byte = cp437_byte(parts[0]); byte >= 0) {
      out += static_cast<char>(byte);
      return;
    }
  }
  out += '?';
}

}  // namespace

std::string_view local_part(std::string_view address) {
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? address : address.substr(0, at);
}

std::string call_of(std::string_view text) {
  if (text.empty() || text.size() > 6) return {};
  std::string call;
  for (const char c : text) {
    const bool letter_or_digit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return {};
    call += upper(c);
  }
  return call;
}

std::string send_line(std::string_view to_address, std::string_view from_address,
                      std::string_view gateway_call, std::string_view bid) {
  const std::string to = call_of(local_part(to_address));
  std::string from = call_of(local_part(from_address));
  if (from.empty()) from = gateway_call;
  // A call sign holds a digit and names one person: the mail is private. A word (a club, a
  // list, a topic such as NEWS) is read by all, as bulletins are addressed.
  const bool personal = to.find_first_of("0123456789") != std::string::npos;
  std::string line = personal ? "SP " : "SB ";
  line += to.empty() ? "ALL" : to;
  line += '@';
  line += kRoute;
  line += " <";
  line += from;
  line += " $";
  line += bid;
  return line;
}

void BidHash::add(std::string_view bytes) {
  for (const char c : bytes) {
    state_ ^= static_cast<unsigned char>(c);
    state_ *= 0x100000001b3u;
  }
}

std::string BidHash::bid() const {
  // The last mixing spreads every input byte over all bits before the digits are taken.
  std::uint64_t h = state_;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9u;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebu;
  h ^= h >> 31;
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string bid(12, '0');
  for (std::size_t i = bid.size(); i-- > 0;) {
    bid[i] = kDigits[h % 36];
    h /= 36;
  }
  return bid;
}

std::string bid_of_message_id(std::string_view message_id) {
  BidHash hash;
  hash.add("Message-ID ");
  hash.add(message_id);
  return hash.bid();
}

std::string to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const unsigned char first = static_cast<unsigned char>(*p);
    if (first < 0x80) {
      append_cp437(out, first);
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += '?';
      ++p;
      continue;
    }
    append_cp437(out, c);
    p = g_utf8_next_char(p);
  }
  return out;
}

std::string title_of(std::string_view subject) {
  std::string title;
  for (const char c : subject) {
    title += is_blank_or_control(static_cast<unsigned char>(c)) ? ' ' : c;
  }
  const std::size_t first = title.find_first_not_of(' ');
  if (first == std::string::npos) return std::string(kNoSubject);
  title.erase(0, first);
  if (title.size() > kTitleMax) title.resize(kTitleMax);
  title.erase(title.find_last_not_of(' ') + 1);
  return title;
}

std::string text_line(std::string_view line) {
  std::string kept;
  kept.reserve(line.size() + line.size() / kPiece + 2);
  // A piece begins every 79 bytes of the line as written; a blank in front of the "/" moves
  // the mark off the start of its piece, and the pieces behind move with it.
  std::size_t piece_start = 0;
  // A line that begins as a send line does ("S" or "s", a blank as its second or third byte)
  // would, to a reader of the file, tell of a message whose "/EX" was left out: a blank in
  // front makes it plain text.
  if (reads_as_send_line(line)) {
    kept += ' ';
    piece_start = kPiece;
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\0' || c == '\x1a' || c == '\r') continue;
    if (kept.size() == piece_start) {
      if (c == '/' && starts_with_ex_after(line, i)) kept += ' ';
      piece_start += kPiece;
    }
    kept += c;
  }
  return kept;
}

void text_lines(std::string_view text, const std::function<void(std::string_view)>& out) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out(text_line(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

namespace {

struct Entity {
  std::string_view name;
  char32_t code_point;
};
constexpr Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},    {"nbsp", 0x00A0},  {"euro", 0x20AC},  {"copy", 0x00A9},
    {"reg", 0x00AE},   {"hellip", 0x2026}, {"ndash", 0x2013}, {"mdash", 0x2014},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"auml", 0x00E4},  {"ouml", 0x00F6},  {"uuml", 0x00FC},  {"euml", 0x00EB},
    {"eacute", 0x00E9}, {"egrave", 0x00E8}, {"szlig", 0x00DF}, {"iuml", 0x00EF},
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The code point of a character reference without its "&" and ";", or 0.
char32_t reference_value(std::string_view reference) {
  if (reference.size() >= 2 && reference[0] == '#') {
    const bool hex = reference[1] == 'x' || reference[1] == 'X';
    std::string_view digits = reference.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7) return 0;
    std::uint32_t value = 0;
    for (const char c : digits) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return 0;
      }
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    return g_unichar_validate(value) && value != 0 ? static_cast<char32_t>(value) : 0;
  }
  for (const Entity& e : kEntities) {
    if (e.name == reference) return e.code_point;
  }
  return 0;
}

// Where "</name" (in any letter case) first stands at or behind `from`, or npos.
std::size_t find_closing_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 2)) {
    if (lower_ascii(html.substr(at + 2, name.size())) == name) return at;
  }
  return std::string_view::npos;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string text;
  bool pending_blank = false;
  auto add_break = [&] {
    pending_blank = false;
    // At most one empty line in a row.
    if (text.empty() || (text.size() >= 2 && text.ends_with("\n\n"))) return;
    text += '\n';
  };
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        const std::size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const std::size_t end = html.find('>', i);
      const std::string_view tag =
          html.substr(i + 1, (end == std::string_view::npos ? html.size() : end) - i - 1);
      i = end == std::string_view::npos ? html.size() : end + 1;
      if (tag.empty()) continue;
      const bool closing_tag = tag.starts_with('/');
      std::string_view name_view = tag.substr(closing_tag ? 1 : 0);
      name_view = name_view.substr(0, name_view.find_first_of(" \t\r\n/"));
      const std::string name = lower_ascii(name_view);
      if (!closing_tag && (name == "script" || name == "style")) {
        const std::size_t close = find_closing_tag(html, i, name);
        if (close == std::string_view::npos) break;
        const std::size_t close_end = html.find('>', close);
        i = close_end == std::string_view::npos ? html.size() : close_end + 1;
        continue;
      }
      static constexpr std::string_view kBlocks[] = {
          "br", "p",  "div", "tr", "li", "h1", "h2",   "h3",         "h4",
          "h5", "h6", "ul",  "ol", "table", "blockquote", "hr", "pre"};
      for (const std::string_view block : kBlocks) {
        if (name == block) {
          if (name == "br" && !text.empty() && !text.ends_with('\n')) {
            text += '\n';
            pending_blank = false;
          } else {
            if (!text.empty() && !text.ends_with('\n')) text += '\n';
            if (name == "p") add_break();
          }
          break;
        }
      }
      continue;
    }
    if (is_html_space(c)) {
      pending_blank = true;
      ++i;
      continue;
    }
    if (pending_blank && !text.empty() && !text.ends_with('\n')) text += ' ';
    pending_blank = false;
    if (c == '&') {
      const std::size_t semicolon = html.find(';', i);
      if (semicolon != std::string_view::npos && semicolon - i <= 10) {
        if (const char32_t value = reference_value(html.substr(i + 1, semicolon - i - 1))) {
          append_utf8(text, value);
          i = semicolon + 1;
          continue;
        }
      }
    }
    text += c;
    ++i;
  }
  while (text.ends_with('\n')) text.pop_back();
  return text;
}

std::string attachment_line(std::string_view name, std::string_view type, std::uint64_t size) {
  std::string line = "[Attachment: ";
  if (!name.empty()) {
    line += name;
    line += ", ";
  }
  line += type;
  line += ", ";
  line += std::to_string(size);
  line += size == 1 ? " byte]" : " bytes]";
  return line;
}

std::string origin_line(std::string_view from, std::string_view date) {
  std::string line = "From: ";
  line += from.empty() ? "(unknown)" : from;
  if (!date.empty()) {
    line += ", ";
    line += date;
  }
  return line;
}

}  // namespace fit
