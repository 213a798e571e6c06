// Reading one mail with GMime: the MIME tree walked for its text and its attachments, transfer
// encodings undone, encoded words and charsets decoded to UTF-8.
#include "fit_mail.h"

#include <gmime/gmime.h>

#include <memory>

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

// What GMime gives as UTF-8 may still hold bytes of no charset it knew.
std::string valid_utf8(std::string_view text) {
  const OwnedText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return text_of(valid);
}

GMimeParserOptions* parser_options() {
  // Set up once for the run. Header text in no declared charset is UTF-8 when it reads as
  // UTF-8, else the Windows form of Latin-1 that most mail programs write.
  static GMimeParserOptions* const options = [] {
    g_mime_init();
    GMimeParserOptions* made = g_mime_parser_options_new();
    static const char* kFallback[] = {"UTF-8", "windows-1252", "iso-8859-1", nullptr};
    g_mime_parser_options_set_fallback_charsets(made, kFallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(made, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(made, GMIME_RFC_COMPLIANCE_LOOSE);
    return made;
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
  return text_of(OwnedText(g_mime_content_type_get_mime_type(type)));
}

bool is_type(GMimeObject* object, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(object);
  return content_type != nullptr && g_mime_content_type_is_type(content_type, type, subtype);
}

bool is_attachment(GMimeObject* object) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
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

// The bytes of a part written through the filter (none when null), its transfer encoding undone.
std::string decoded_bytes(GMimePart* part, GMimeFilter* filter) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GByteArray* const bytes = g_byte_array_new();
  {
    const Owned<GMimeStream> memory(g_mime_stream_mem_new_with_byte_array(bytes));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(memory.get()), FALSE);
    const Owned<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
    if (filter != nullptr) g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter);
    g_mime_data_wrapper_write_to_stream(content, filtered.get());
    g_mime_stream_flush(filtered.get());
  }
  std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_byte_array_free(bytes, TRUE);
  return text;
}

// A text part in UTF-8, NUL bytes and all. Text in no charset, or in one unknown here, is
// taken as UTF-8 when it reads as UTF-8, else as the Windows form of Latin-1.
std::string decoded_text(GMimePart* part) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  if (charset != nullptr && g_ascii_strcasecmp(charset, "us-ascii") != 0 &&
      g_ascii_strcasecmp(charset, "utf-8") != 0) {
    if (GMimeFilter* filter = g_mime_filter_charset_new(charset, "UTF-8")) {
      const Owned<GMimeFilter> owned(filter);
      return decoded_bytes(part, filter);
    }
  }
  std::string text = decoded_bytes(part, nullptr);
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  const Owned<GMimeFilter> windows(g_mime_filter_charset_new("windows-1252", "UTF-8"));
  return windows != nullptr ? decoded_bytes(part, windows.get()) : text;
}

// The texts of a mail in the order they stand, and what is named instead of copied.
struct Walk {
  struct Piece {
    enum class Kind { plain, html, attachment } kind;
    std::string text;  // plain or html: the text in UTF-8
    MailAttachment attachment;
  };
  std::vector<Piece> pieces;

  void attachment(GMimeObject* object, std::string name) {
    pieces.push_back(
        {Piece::Kind::attachment, {}, {valid_utf8(name), mime_type(object), decoded_size(object)}});
  }

  void text_part(GMimeObject* object, Piece::Kind kind) {
    pieces.push_back({kind, decoded_text(GMIME_PART(object)), {}});
  }

  void add(GMimeObject* object) {
    if (object == nullptr) return;
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      const int count = g_mime_multipart_get_count(multipart);
      if (is_type(object, "multipart", "alternative")) {
        // One of the forms is read: the plain text, else the HTML, else the first.
        GMimeObject* chosen = nullptr;
        for (const char* subtype : {"plain", "html"}) {
          for (int i = 0; i < count && chosen == nullptr; ++i) {
            GMimeObject* part = g_mime_multipart_get_part(multipart, i);
            if (is_type(part, "text", subtype) && !is_attachment(part)) chosen = part;
          }
        }
        if (chosen == nullptr && count > 0) chosen = g_mime_multipart_get_part(multipart, 0);
        add(chosen);
        return;
      }
      for (int i = 0; i < count; ++i) add(g_mime_multipart_get_part(multipart, i));
      return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      attachment(object, inner != nullptr ? text_of(g_mime_message_get_subject(inner)) : "");
      return;
    }
    if (GMIME_IS_TEXT_PART(object) && !is_attachment(object)) {
      if (is_type(object, "text", "plain")) return text_part(object, Piece::Kind::plain);
      if (is_type(object, "text", "html")) return text_part(object, Piece::Kind::html);
    }
    if (GMIME_IS_PART(object)) {
      attachment(object, text_of(g_mime_part_get_filename(GMIME_PART(object))));
      return;
    }
    attachment(object, "");
  }
};

}  // namespace

bool read_mail(std::string_view bytes, MailContent& mail, std::string& reason) {
  GMimeParserOptions* const options = parser_options();
  const Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  const Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  const Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
  GMimeObject* const object = GMIME_OBJECT(message.get());
  // GMime keeps the Content- fields with the mail's body part, the others with the mail.
  GMimeObject* const body =
      message != nullptr ? g_mime_message_get_mime_part(message.get()) : nullptr;
  if (message == nullptr ||
      g_mime_header_list_get_count(g_mime_object_get_header_list(object)) +
              (body != nullptr ? g_mime_header_list_get_count(g_mime_object_get_header_list(body))
                               : 0) ==
          0) {
    reason = "no header";
    return false;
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
  const gint64 header_end = g_mime_parser_get_headers_end(parser.get());
  if (header_end >= 0 && static_cast<std::uint64_t>(header_end) <= bytes.size()) {
    mail.body = bytes.substr(static_cast<std::size_t>(header_end));
  }

  Walk walk;
  walk.add(body);
  bool has_plain = false;
  for (const Walk::Piece& piece : walk.pieces) {
    has_plain = has_plain || piece.kind == Walk::Piece::Kind::plain;
  }
  // HTML is read only when the mail has no plain text; beside one it is an attachment.
  for (Walk::Piece& piece : walk.pieces) {
    const bool as_text = piece.kind == Walk::Piece::Kind::plain ||
                         (piece.kind == Walk::Piece::Kind::html && !has_plain);
    if (!as_text) {
      if (piece.kind == Walk::Piece::Kind::html) {
        piece.attachment = {"", "text/html", piece.text.size()};
      }
      mail.attachments.push_back(std::move(piece.attachment));
      continue;
    }
    std::string text = piece.kind == Walk::Piece::Kind::html ? fit::html_to_text(piece.text)
                                                             : std::move(piece.text);
    if (!mail.text.empty()) mail.text += mail.text.ends_with('\n') ? "\n" : "\n\n";
    mail.text += text;
  }
  return true;
}
