// Reading one mail with GMime: the MIME tree walked for the text a mail client shows and the
// attachments it names, transfer encodings undone, encoded words and charsets decoded to UTF-8,
// forwarded mails shown inline.
#include "fit_mail.h"

#include <gmime/gmime.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "fit_html.h"
#include "fit_rules.h"

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, GFree>;

std::string text_of(const char* text) { return text == nullptr ? std::string() : text; }
std::string text_of(const OwnedText& text) { return text_of(text.get()); }

// UTF-8 with NUL bytes in it is still UTF-8 here: they are dropped with the other control bytes.
bool is_utf8(std::string_view text) {
  while (true) {
    const std::size_t nul = text.find('\0');
    const std::string_view piece = text.substr(0, nul);
    if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    text.remove_prefix(nul + 1);
  }
}

// What GMime gives as UTF-8 may still hold bytes of no charset it knew: each becomes U+FFFD.
std::string valid_utf8(std::string_view text) {
  if (is_utf8(text)) return std::string(text);
  std::string valid;
  while (true) {
    const std::size_t nul = text.find('\0');
    const std::string_view piece = text.substr(0, nul);
    valid += text_of(OwnedText(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()))));
    if (nul == std::string_view::npos) return valid;
    valid += '\0';
    text.remove_prefix(nul + 1);
  }
}

// The text without the empty lines (or lines of blanks) in front and behind.
std::string_view trimmed_lines(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\n') {
      start = at + 1;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
  }
  text.remove_prefix(std::min(start, text.size()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

bool has_8bit(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Forwarded mails inside forwarded mails are shown to this depth; deeper ones are named.
constexpr int kForwardDepth = 8;

// The conversions from each charset to UTF-8, opened once for the run: opening one loads the
// C library's module for it, and one kept open keeps it loaded for GMime's own conversions of
// encoded words too.
class Conversions {
 public:
  Conversions() = default;
  Conversions(const Conversions&) = delete;
  Conversions& operator=(const Conversions&) = delete;
  ~Conversions() {
    for (const auto& [name, conversion] : opened_) {
      if (conversion != kNone) iconv_close(conversion);
    }
  }

  /// The text in UTF-8, a byte that is no text in the charset as U+FFFD; nothing when no
  /// conversion from the charset is known.
  std::optional<std::string> to_utf8(const char* charset, std::string_view bytes) {
    std::string name = text_of(g_mime_charset_iconv_name(charset));
    for (char& c : name) c = g_ascii_tolower(c);
    const auto known = opened_.find(name);
    if (known != opened_.end()) {
      if (known->second == kNone) return std::nullopt;
      return converted(known->second, bytes);
    }
    const iconv_t made = iconv_open("UTF-8", name.c_str());
    // A mail can name any charset, but mail uses few: not every one stays open.
    if (opened_.size() < kKept) {
      opened_.emplace(name, made);
      if (made == kNone) return std::nullopt;
      return converted(made, bytes);
    }
    if (made == kNone) return std::nullopt;
    std::string text = converted(made, bytes);
    iconv_close(made);
    return text;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  static constexpr std::size_t kKept = 64;

  static std::string converted(iconv_t conversion, std::string_view bytes) {
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t written = 0;
    bool flushed = false;
    while (!flushed) {
      char* to = out.data() + written;
      std::size_t to_left = out.size() - written;
      const std::size_t done = in_left > 0 ? iconv(conversion, &in, &in_left, &to, &to_left)
                                           : iconv(conversion, nullptr, nullptr, &to, &to_left);
      const int error = errno;
      written = static_cast<std::size_t>(to - out.data());
      if (done != static_cast<std::size_t>(-1)) {
        flushed = in_left == 0;
        continue;
      }
      if (error == E2BIG) {
        out.resize(out.size() * 2);
      } else if ((error == EILSEQ || error == EINVAL) && in_left > 0) {
        // A byte that is no character here, or a character cut off at the end.
        out.resize(std::max(out.size(), written + 3 + in_left * 2 + 16));
        out.replace(written, 3, "\xEF\xBF\xBD");
        written += 3;
        ++in;
        --in_left;
      } else {
        break;
      }
    }
    out.resize(written);
    return out;
  }

  std::map<std::string, iconv_t> opened_;
};

Conversions& conversions() {
  static Conversions every;
  return every;
}

GMimeParserOptions* new_parser_options(const char* const* fallback) {
  GMimeParserOptions* made = g_mime_parser_options_new();
  g_mime_parser_options_set_fallback_charsets(made, const_cast<const char**>(fallback));
  g_mime_parser_options_set_rfc2047_compliance_mode(made, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_address_compliance_mode(made, GMIME_RFC_COMPLIANCE_LOOSE);
  return made;
}

GMimeParserOptions* parser_options() {
  // Set up once for the run. Header text in no declared charset that reads as UTF-8 is UTF-8;
  // other raw 8-bit header text is read again in the charset found for it.
  static GMimeParserOptions* const options = [] {
    g_mime_init();
    static const char* kFallback[] = {"UTF-8", nullptr};
    return new_parser_options(kFallback);
  }();
  return options;
}

// The first single address of a list, looking into groups.
std::string first_address(InternetAddressList* list) {
  if (list == nullptr) return {};
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      return text_of(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    }
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      const std::string inside =
          first_address(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
      if (!inside.empty()) return inside;
    }
  }
  return {};
}

std::string single_blanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// "<pa3xyz@example.nl>" as the address alone; "<>" (the null sender) as empty.
std::string return_path_of(std::string_view field) {
  const std::size_t open = field.find('<');
  const std::size_t close = field.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    field = field.substr(open + 1, close - open - 1);
  }
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  return std::string(field);
}

std::string mime_type(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type == nullptr) return "application/octet-stream";
  std::string name = text_of(OwnedText(g_mime_content_type_get_mime_type(type)));
  for (char& c : name) c = g_ascii_tolower(c);
  return name;
}

bool is_type(GMimeObject* object, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(object);
  return content_type != nullptr && g_mime_content_type_is_type(content_type, type, subtype);
}

bool is_attachment(GMimeObject* object) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

bool has_text(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
  }
  return false;
}

// The bytes an object's content comes to once decoded, counted without being kept.
std::uint64_t decoded_size(GMimeObject* object) {
  const Owned<GMimeStream> counter(g_mime_stream_null_new());
  gint64 size = 0;
  if (GMIME_IS_PART(object)) {
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) {
      size = g_mime_data_wrapper_write_to_stream(content, counter.get());
    }
  } else {
    size = g_mime_object_write_to_stream(object, nullptr, counter.get());
  }
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// The bytes of a part, its transfer encoding undone.
std::string decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GByteArray* const bytes = g_byte_array_new();
  {
    const Owned<GMimeStream> memory(g_mime_stream_mem_new_with_byte_array(bytes));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(memory.get()), FALSE);
    g_mime_data_wrapper_write_to_stream(content, memory.get());
  }
  std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_byte_array_free(bytes, TRUE);
  return text;
}

// The charset a text part names, when it names one other than ASCII and UTF-8 that is known.
const char* declared_charset(GMimeObject* part) {
  const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
  if (charset == nullptr || g_ascii_strcasecmp(charset, "us-ascii") == 0 ||
      g_ascii_strcasecmp(charset, "utf-8") == 0 || g_ascii_strcasecmp(charset, "ascii") == 0) {
    return nullptr;
  }
  return charset;
}

// The charset that uchardet finds for the bytes, or empty where it finds none for sure.
std::string detected_charset(std::string_view bytes) {
  uchardet_t detector = uchardet_new();
  if (detector == nullptr) return {};
  uchardet_handle_data(detector, bytes.data(), bytes.size());
  uchardet_data_end(detector);
  std::string charset = text_of(uchardet_get_charset(detector));
  uchardet_delete(detector);
  // ASCII has no 8-bit bytes to read; text with no NUL in it is no UTF-16 or UTF-32, whatever
  // the guess.
  if (g_ascii_strcasecmp(charset.c_str(), "ascii") == 0 ||
      g_ascii_strncasecmp(charset.c_str(), "utf-16", 6) == 0 ||
      g_ascii_strncasecmp(charset.c_str(), "utf-32", 6) == 0) {
    charset.clear();
  }
  return charset;
}

// The decoded bytes of text parts, each decoded once though read twice (for the charset's
// detection, then as text).
class DecodedParts {
 public:
  const std::string& bytes(GMimeObject* part) {
    const auto known = bytes_.find(part);
    if (known != bytes_.end()) return known->second;
    return bytes_.emplace(part, decoded_bytes(GMIME_PART(part))).first->second;
  }
  /// The bytes, which are not read again.
  std::string take(GMimeObject* part) {
    const auto known = bytes_.find(part);
    if (known == bytes_.end()) return decoded_bytes(GMIME_PART(part));
    std::string taken = std::move(known->second);
    bytes_.erase(known);
    return taken;
  }

 private:
  std::map<GMimeObject*, std::string> bytes_;
};

// Raw 8-bit text that is no UTF-8 and names no charset: every such text part of the mail and of
// the mails it forwards, for the charset's detection together with the header.
void gather_raw_text(GMimeObject* object, int depth, DecodedParts& parts, std::string& raw) {
  if (object == nullptr || depth > kForwardDepth || raw.size() > (1 << 20)) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      gather_raw_text(g_mime_multipart_get_part(multipart, i), depth, parts, raw);
    }
    if (count == 0) {
      const std::string prologue = text_of(g_mime_multipart_get_prologue(multipart));
      if (!is_utf8(prologue)) raw += prologue;
    }
    return;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner != nullptr) {
      gather_raw_text(g_mime_message_get_mime_part(inner), depth + 1, parts, raw);
    }
    return;
  }
  if (GMIME_IS_TEXT_PART(object) && !is_attachment(object) && declared_charset(object) == nullptr) {
    const std::string& bytes = parts.bytes(object);
    if (!is_utf8(bytes)) raw += bytes;
  }
}

// The text of bytes in no declared charset: UTF-8 when they read as UTF-8, else the charset
// detected for the mail, else UTF-8 with "?" for the bytes that are none.
std::string undeclared_text(std::string_view bytes, const std::string& found_charset) {
  if (is_utf8(bytes)) return std::string(bytes);
  if (!found_charset.empty()) {
    if (std::optional<std::string> text = conversions().to_utf8(found_charset.c_str(), bytes)) {
      return valid_utf8(*text);
    }
  }
  return valid_utf8(bytes);
}

// The From, Date and Subject lines a forwarded mail is shown with, behind the line that marks it.
std::string forward_head(GMimeMessage* message, std::string_view mark) {
  std::string head(mark);
  head += '\n';
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from != nullptr && internet_address_list_length(from) > 0) {
    head += "From: " +
            valid_utf8(single_blanks(
                text_of(OwnedText(internet_address_list_to_string(from, nullptr, FALSE))))) +
            '\n';
  }
  const std::string date =
      valid_utf8(single_blanks(text_of(g_mime_object_get_header(GMIME_OBJECT(message), "Date"))));
  if (!date.empty()) head += "Date: " + date + '\n';
  const std::string subject =
      valid_utf8(single_blanks(text_of(g_mime_message_get_subject(message))));
  if (!subject.empty()) head += "Subject: " + subject + '\n';
  return head;
}

constexpr std::string_view kForwardMark = "---------- Forwarded message ----------";
constexpr std::string_view kHeaderMark = "---------- Forwarded header ----------";

// The text of a mail's body as a client shows it, and what is named instead of copied.
class Walk {
 public:
  Walk(const std::string& found_charset, DecodedParts& parts, int depth)
      : charset_(found_charset), parts_(parts), depth_(depth) {}

  void add(GMimeObject* object) {
    if (object == nullptr) return;
    if (GMIME_IS_MULTIPART(object)) return add_multipart(GMIME_MULTIPART(object));
    if (GMIME_IS_MESSAGE_PART(object)) return add_forward(object);
    if (GMIME_IS_TEXT_PART(object) && !is_attachment(object)) {
      if (is_type(object, "text", "plain")) return text_part(object, Kind::plain);
      if (is_type(object, "text", "html")) return text_part(object, Kind::html);
      if (is_type(object, "text", "rfc822-headers")) return add_header_forward(object);
    }
    if (GMIME_IS_PART(object)) {
      return attachment(object, text_of(g_mime_part_get_filename(GMIME_PART(object))));
    }
    attachment(object, "");
  }

  /// The text in UTF-8 and the attachments, in the order they stand. HTML is read only where
  /// the mail has no plain text that says something; beside one it is an attachment.
  void finish(std::string& text, std::vector<MailAttachment>& attachments) {
    bool has_plain = false;
    for (const Piece& piece : pieces_) {
      has_plain = has_plain || (piece.kind == Kind::plain && has_text(piece.text));
    }
    for (Piece& piece : pieces_) {
      if (piece.kind == Kind::attachment || (piece.kind == Kind::html && has_plain)) {
        if (piece.kind == Kind::html) piece.attachment = {"", "text/html", piece.text.size()};
        attachments.push_back(std::move(piece.attachment));
        continue;
      }
      const std::string piece_text =
          piece.kind == Kind::html ? fit::html_to_text(piece.text) : std::move(piece.text);
      if (!has_text(piece_text)) continue;
      if (!text.empty()) text += "\n\n";
      text += trimmed_lines(piece_text);
    }
  }

 private:
  enum class Kind { plain, html, forward, attachment };
  struct Piece {
    Kind kind;
    std::string text;  // plain, HTML or a forward shown: the text in UTF-8
    MailAttachment attachment;
  };

  void attachment(GMimeObject* object, std::string name) {
    pieces_.push_back(
        {Kind::attachment, {}, {valid_utf8(name), mime_type(object), decoded_size(object)}});
  }

  void text_part(GMimeObject* object, Kind kind) {
    const std::string bytes = parts_.take(object);
    std::string text;
    if (const char* charset = declared_charset(object)) {
      if (std::optional<std::string> converted = conversions().to_utf8(charset, bytes)) {
        text = valid_utf8(*converted);
      } else {
        text = undeclared_text(bytes, charset_);
      }
    } else {
      text = undeclared_text(bytes, charset_);
    }
    if (kind == Kind::plain) {
      const char* format = g_mime_object_get_content_type_parameter(object, "format");
      if (format != nullptr && g_ascii_strcasecmp(format, "flowed") == 0) {
        const char* delsp = g_mime_object_get_content_type_parameter(object, "delsp");
        text = fit::unflowed(text, delsp != nullptr && g_ascii_strcasecmp(delsp, "yes") == 0);
      }
    }
    pieces_.push_back({kind, std::move(text), {}});
  }

  void add_multipart(GMimeMultipart* multipart) {
    GMimeObject* const object = GMIME_OBJECT(multipart);
    const int count = g_mime_multipart_get_count(multipart);
    if (count == 0) {
      // Without a boundary that parts it, the whole body is the text it holds.
      const std::string prologue = text_of(g_mime_multipart_get_prologue(multipart));
      if (has_text(prologue)) {
        pieces_.push_back({Kind::plain, undeclared_text(prologue, charset_), {}});
      }
      return;
    }
    if (is_type(object, "multipart", "alternative")) {
      // One of the forms is read: the plain text when it says something, else the HTML,
      // else the first.
      GMimeObject* chosen = nullptr;
      GMimeObject* empty_plain = nullptr;
      for (const char* subtype : {"plain", "html"}) {
        for (int i = 0; i < count && chosen == nullptr; ++i) {
          GMimeObject* part = g_mime_multipart_get_part(multipart, i);
          if (!is_type(part, "text", subtype) || is_attachment(part)) continue;
          if (subtype[0] == 'p' && GMIME_IS_PART(part) && !has_text(parts_.bytes(part))) {
            empty_plain = part;
            continue;
          }
          chosen = part;
        }
      }
      if (chosen == nullptr) chosen = empty_plain;
      if (chosen == nullptr) chosen = g_mime_multipart_get_part(multipart, 0);
      add(chosen);
      return;
    }
    for (int i = 0; i < count; ++i) add(g_mime_multipart_get_part(multipart, i));
  }

  // A forwarded mail as a client shows it: the mark, its header lines, its text and its
  // attachments as lines.
  void add_forward(GMimeObject* object) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    const char* file_name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (file_name == nullptr) file_name = g_mime_object_get_content_type_parameter(object, "name");
    std::string name = text_of(file_name);
    if (inner == nullptr || depth_ >= kForwardDepth) {
      if (name.empty() && inner != nullptr) name = text_of(g_mime_message_get_subject(inner));
      return attachment(object, name);
    }
    std::string shown = forward_head(inner, kForwardMark);
    Walk walk(charset_, parts_, depth_ + 1);
    walk.add(g_mime_message_get_mime_part(inner));
    std::string text;
    std::vector<MailAttachment> attachments;
    walk.finish(text, attachments);
    if (has_text(text)) {
      shown += '\n';
      shown += text;
      if (!shown.ends_with('\n')) shown += '\n';
    }
    if (!attachments.empty()) shown += '\n';
    for (const MailAttachment& a : attachments) {
      shown += fit::attachment_line(a.name, a.type, a.size) + '\n';
    }
    pieces_.push_back({Kind::forward, std::move(shown), {}});
  }

  // The header of a returned mail, as bounces send it: read as a header, shown as a forward's.
  void add_header_forward(GMimeObject* object) {
    const std::string bytes = decoded_bytes(GMIME_PART(object));
    const Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    const Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    const Owned<GMimeMessage> message(
        g_mime_parser_construct_message(parser.get(), parser_options()));
    if (message == nullptr) return attachment(object, "");
    pieces_.push_back({Kind::forward, forward_head(message.get(), kHeaderMark), {}});
  }

  const std::string& charset_;
  DecodedParts& parts_;
  int depth_;
  std::vector<Piece> pieces_;
};

bool is_field_name_byte(char c) { return c > ' ' && c < 0x7F && c != ':'; }

// Where the header begins: behind blanks, tabs and lines of nothing else in front of its first
// field, as mail clients read it. An empty first line is a mail without a header.
std::size_t header_start(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) {
    ++at;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r')) ++at;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  if (at == 0) return 0;
  std::size_t name_end = at;
  while (name_end < bytes.size() && is_field_name_byte(bytes[name_end])) ++name_end;
  return name_end > at && name_end < bytes.size() && bytes[name_end] == ':' ? at : 0;
}

// Where a line that is no field and no field's next line stands in the header: the first line
// of the text, as clients read it when the empty line in front of the text is missing. npos
// for a header that ends as it should.
std::size_t text_without_empty_line(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    const std::string_view line =
        bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.empty() || line == "\r") return std::string_view::npos;
    if (line[0] != ' ' && line[0] != '\t') {
      std::size_t name_end = 0;
      while (name_end < line.size() && is_field_name_byte(line[name_end])) ++name_end;
      // The old form "Subject : text" is a field too.
      std::size_t colon = name_end;
      while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
      const bool field = name_end > 0 && colon < line.size() && line[colon] == ':';
      if (!field) return at > 0 ? at : std::string_view::npos;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::string_view::npos;
}

Owned<GMimeMessage> parse_message(std::string_view bytes, GMimeParserOptions* options,
                                  gint64& header_end) {
  const Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  const Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
  header_end = g_mime_parser_get_headers_end(parser.get());
  return message;
}

}  // namespace

bool read_mail(std::string_view whole_bytes, MailContent& mail, std::string& reason) {
  const std::string_view read = whole_bytes.substr(header_start(whole_bytes));
  std::string_view bytes = read;
  // Given the missing empty line, which the mail's body (a view of the bytes read) leaves out.
  std::string mended;
  const std::size_t text_start = text_without_empty_line(bytes);
  if (text_start != std::string_view::npos) {
    mended.reserve(bytes.size() + 1);
    mended.append(bytes.substr(0, text_start));
    mended += '\n';
    mended.append(bytes.substr(text_start));
    bytes = mended;
  }
  gint64 header_end = -1;
  Owned<GMimeMessage> message = parse_message(bytes, parser_options(), header_end);
  GMimeObject* object = GMIME_OBJECT(message.get());
  // GMime keeps the Content- fields with the mail's body part, the others with the mail.
  GMimeObject* body = message != nullptr ? g_mime_message_get_mime_part(message.get()) : nullptr;
  if (message == nullptr ||
      g_mime_header_list_get_count(g_mime_object_get_header_list(object)) +
              (body != nullptr ? g_mime_header_list_get_count(g_mime_object_get_header_list(body))
                               : 0) ==
          0) {
    reason = "no header";
    return false;
  }
  const std::string_view header =
      header_end >= 0 && static_cast<std::uint64_t>(header_end) <= bytes.size()
          ? bytes.substr(0, static_cast<std::size_t>(header_end))
          : std::string_view();

  // Raw 8-bit text in no charset it names: the charset is detected over the header and such
  // text together, as they come from the same program.
  std::string raw;
  const bool raw_header = has_8bit(header) && !is_utf8(header);
  if (raw_header) raw += header;
  DecodedParts parts;
  gather_raw_text(body, 0, parts, raw);
  std::string found_charset;
  if (!raw.empty()) found_charset = detected_charset(raw);
  if (raw_header) {
    // The header read again with the charset found, else with "?" for what is no UTF-8.
    const std::string charset = found_charset.empty() ? "UTF-8" : found_charset;
    const char* fallback[] = {"UTF-8", charset.c_str(), nullptr};
    const std::unique_ptr<GMimeParserOptions, void (*)(GMimeParserOptions*)> options(
        new_parser_options(fallback), g_mime_parser_options_free);
    Owned<GMimeMessage> again = parse_message(bytes, options.get(), header_end);
    if (again != nullptr) {
      parts = DecodedParts();  // of the parts of the first reading
      message = std::move(again);
      object = GMIME_OBJECT(message.get());
      body = g_mime_message_get_mime_part(message.get());
    }
  }

  mail = MailContent{};
  mail.to_address = first_address(g_mime_message_get_to(message.get()));
  if (mail.to_address.empty())
    mail.to_address = first_address(g_mime_message_get_cc(message.get()));
  InternetAddressList* from = g_mime_message_get_from(message.get());
  mail.from_address = first_address(from);
  if (from != nullptr && internet_address_list_length(from) > 0) {
    mail.from =
        valid_utf8(text_of(OwnedText(internet_address_list_to_string(from, nullptr, FALSE))));
  }
  mail.subject = valid_utf8(text_of(g_mime_message_get_subject(message.get())));
  mail.date = valid_utf8(single_blanks(text_of(g_mime_object_get_header(object, "Date"))));
  mail.message_id = text_of(g_mime_message_get_message_id(message.get()));
  mail.return_path = return_path_of(text_of(g_mime_object_get_header(object, "Return-Path")));
  GMimeHeaderList* const fields = g_mime_object_get_header_list(object);
  for (int i = 0; i < g_mime_header_list_get_count(fields); ++i) {
    GMimeHeader* field = g_mime_header_list_get_header_at(fields, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(field), "Authentication-Results") == 0) {
      mail.authentication_results.push_back(text_of(g_mime_header_get_value(field)));
    }
  }
  for (const char* name : {"From", "To", "Cc", "Date", "Subject"}) {
    mail.header_key += name;
    mail.header_key += ": ";
    mail.header_key += text_of(g_mime_object_get_header(object, name));
    mail.header_key += '\n';
  }
  if (header_end >= 0 && static_cast<std::uint64_t>(header_end) <= bytes.size()) {
    std::size_t body_start = static_cast<std::size_t>(header_end);
    if (text_start != std::string_view::npos && body_start > text_start) --body_start;
    mail.body = read.substr(std::min(body_start, read.size()));
  }

  Walk walk(found_charset, parts, 0);
  walk.add(body);
  walk.finish(mail.text, mail.attachments);
  return true;
}
