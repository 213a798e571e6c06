// The --fit form's rules on bytes: send line, BID, title, text lines, code page 437.
#include "fit_rules.h"

#include <glib.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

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

// Signs whose plain form would say the opposite: the form that keeps the meaning.
constexpr StandIn kSigns[] = {
    {0x2260, "/="},  {0x226E, "!<"},  {0x226F, "!>"},     {0x2270, "!<="}, {0x2271, "!>="},
    {0x2209, "!in"}, {0x220C, "!ni"}, {0x2204, "!exists"}, {0x2262, "!=="},
};

std::string_view stand_in(char32_t c) {
  for (const StandIn& s : kStandIns) {
    if (s.code_point == c) return s.text;
  }
  for (const StandIn& s : kSigns) {
    if (s.code_point == c) return s.text;
  }
  return {};
}

// The character in code page 437 without ICU: as itself, a stand-in, the letter without its
// accent, a crossed-out sign as "!" and the sign, a superscript or subscript digit as the digit.
// False when none of these fits.
bool append_known(std::string& out, char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n') {
    out += static_cast<char>(c);
    return true;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  if (const std::string_view s = stand_in(c); !s.empty() || c == 0x200B || c == 0xFEFF) {
    out += s;
    return true;
  }
  if (const int byte = cp437_byte(c); byte >= 0) {
    out += static_cast<char>(byte);
    return true;
  }
  gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
  const gsize count = g_unichar_fully_decompose(static_cast<gunichar>(c), FALSE, parts,
                                                G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
  if (count > 1 && parts[count - 1] == 0x0338) {
    // A sign crossed out is its negation: never dropped as a mere mark.
    std::string base;
    for (gsize i = 0; i + 1 < count; ++i) {
      if (!append_known(base, parts[i])) {
        // No reading that keeps the "not": none.
        out += '?';
        return true;
      }
    }
    out += '!';
    out += base;
    return true;
  }
  // A letter with an accent that code page 437 lacks reads as the letter.
  if (count > 0 && parts[0] != c) {
    if (const int byte = cp437_byte(parts[0]); byte >= 0) {
      out += static_cast<char>(byte);
      return true;
    }
  }
  // The compatibility form of a superscript, subscript or full-width character: "3" for "³".
  const gsize compatible = g_unichar_fully_decompose(static_cast<gunichar>(c), TRUE, parts,
                                                     G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
  if (compatible == 1 && parts[0] != c && parts[0] >= 0x20 && parts[0] < 0x7F) {
    out += static_cast<char>(parts[0]);
    return true;
  }
  return false;
}

// The Latin reading of text in another script, ASCII; empty when ICU has none.
std::string latin_reading(std::string_view utf8) {
  static const std::unique_ptr<icu::Transliterator> to_latin = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        "Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  if (to_latin == nullptr) return {};
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  to_latin->transliterate(text);
  std::string reading;
  text.toUTF8String(reading);
  return reading;
}

bool is_own_script(GUnicodeScript script) {
  return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED &&
         script != G_UNICODE_SCRIPT_LATIN && script != G_UNICODE_SCRIPT_UNKNOWN;
}

struct CodePoint {
  char32_t value;  // or kNoUtf8
  std::size_t at, size;
};
constexpr char32_t kNoUtf8 = 0xFFFFFFFF;

CodePoint code_point_at(std::string_view utf8, std::size_t at) {
  const unsigned char first = static_cast<unsigned char>(utf8[at]);
  if (first < 0x80) return {first, at, 1};
  const char* p = utf8.data() + at;
  const gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(utf8.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {kNoUtf8, at, 1};
  return {c, at, static_cast<std::size_t>(g_utf8_next_char(p) - p)};
}

// `transliterate` false: what is not known here becomes "?".
void append_text(std::string& out, std::string_view utf8, bool transliterate) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    const CodePoint c = code_point_at(utf8, at);
    if (c.value == kNoUtf8) {
      out += '?';
      ++at;
      continue;
    }
    if (c.value < 0x80) {
      append_known(out, c.value);
      at += c.size;
      continue;
    }
    const GUnicodeScript script = g_unichar_get_script(static_cast<gunichar>(c.value));
    if (transliterate && is_own_script(script)) {
      // A word of another script is read as a whole: as code page 437's own letters when it
      // has them all (a lone "π"), else in Latin letters ("Privet" for "Привет").
      std::size_t end = at;
      bool all_known = true;
      std::string known;
      while (end < utf8.size()) {
        const CodePoint next = code_point_at(utf8, end);
        if (next.value == kNoUtf8 || next.value < 0x80) break;
        const GUnicodeScript next_script = g_unichar_get_script(static_cast<gunichar>(next.value));
        if (next_script != script && next_script != G_UNICODE_SCRIPT_INHERITED) break;
        if (all_known && cp437_byte(next.value) < 0) all_known = false;
        if (all_known) known += static_cast<char>(cp437_byte(next.value));
        end += next.size;
      }
      if (all_known) {
        out += known;
      } else {
        append_text(out, latin_reading(utf8.substr(at, end - at)), false);
      }
      at = end;
      continue;
    }
    if (!append_known(out, c.value)) {
      // A combining accent on its own adds nothing a reader here sees.
      if (g_unichar_type(static_cast<gunichar>(c.value)) == G_UNICODE_NON_SPACING_MARK) {
        at += c.size;
        continue;
      }
      const std::string reading =
          transliterate ? latin_reading(utf8.substr(at, c.size)) : std::string();
      bool readable = !reading.empty();
      for (const char r : reading) readable = readable && r >= 0x20 && r < 0x7F;
      out += readable ? reading : "?";
    }
    at += c.size;
  }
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
  append_text(out, utf8, true);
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
  // A title that begins as a send line does would be read as the send line of a message of
  // its own, and the message it belongs to lost: a blank in front makes it a title.
  if (reads_as_send_line(title)) title.insert(0, 1, ' ');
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

std::string unflowed(std::string_view text, bool delete_space) {
  std::string out;
  std::string paragraph;
  std::size_t paragraph_depth = 0;
  bool open = false;
  auto flush = [&] {
    if (paragraph_depth > 0) {
      out.append(paragraph_depth, '>');
      if (!paragraph.empty()) out += ' ';
    }
    out += paragraph;
    out += '\n';
    paragraph.clear();
    open = false;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t depth = 0;
    while (depth < line.size() && line[depth] == '>') ++depth;
    line.remove_prefix(depth);
    if (line.starts_with(' ')) line.remove_prefix(1);  // the stuffed blank
    // A line of another quote depth begins a paragraph of its own.
    if (open && depth != paragraph_depth) flush();
    const bool flowed = line.ends_with(' ') && line != "-- ";
    if (flowed && delete_space) line.remove_suffix(1);
    paragraph += line;
    paragraph_depth = depth;
    open = flowed;
    if (!flowed) flush();
  }
  if (open) flush();
  return out;
}

std::string cut_text(std::string_view text, std::size_t max) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  if (text.size() <= max) return std::string(text);
  const std::size_t line_end = text.rfind('\n', max);
  const std::size_t kept = line_end == std::string_view::npos ? max : line_end;
  const std::size_t rest = text.size() - kept - (line_end == std::string_view::npos ? 0 : 1);
  std::string out(text.substr(0, kept));
  out += "\n[Text cut here: " + std::to_string(rest) + (rest == 1 ? " byte" : " bytes") +
         " not sent]";
  return out;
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
