// Mail read by hand: header fields, a Content-Type's parameters, and one level of parts.
#include "plain_mail.h"

#include <algorithm>
#include <optional>

namespace reference {

namespace {

// The largest text judged: well under any cut a converter makes of a long text.
constexpr std::size_t kTextJudged = 8192;

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool printable(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
}

struct Field {
  std::string name;  // in small letters
  std::string value;
};

struct Part {
  std::vector<Field> fields;
  std::vector<std::string> body;
};

// The header fields and the body of `lines`: "Name: value" lines, each maybe followed by lines
// that begin with a blank or a tab, up to an empty line. Nothing when a line of the header is
// of another form or not printable ASCII.
std::optional<Part> part_of(const std::vector<std::string>& lines, std::size_t from,
                            std::size_t to) {
  Part part;
  std::size_t i = from;
  for (; i < to && !lines[i].empty(); ++i) {
    const std::string& line = lines[i];
    if (!printable(line)) return std::nullopt;
    if (line[0] == ' ' || line[0] == '\t') {
      if (part.fields.empty()) return std::nullopt;
      part.fields.back().value += " " + trimmed(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const std::string name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string::npos) return std::nullopt;
    part.fields.push_back({lower(name), trimmed(line.substr(colon + 1))});
  }
  if (i < to) ++i;  // the empty line
  part.body.assign(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(to));
  return part;
}

// The one field of a name: "" with `count` 0 when there is none.
std::string field(const Part& part, const std::string& name, int& count) {
  std::string value;
  count = 0;
  for (const Field& f : part.fields) {
    if (f.name == name) {
      value = f.value;
      ++count;
    }
  }
  return value;
}

// A Content-Type or Content-Disposition value: its first word and its parameters, each a
// token or a quoted string without a backslash. Nothing for any other form.
struct Typed {
  std::string word;  // in small letters
  std::vector<std::pair<std::string, std::string>> parameters;  // names in small letters
  std::string parameter(const std::string& name) const {
    for (const auto& [n, v] : parameters)
      if (n == name) return v;
    return {};
  }
};

bool token_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '/' || c == '+';
}

std::optional<Typed> typed(const std::string& value) {
  Typed t;
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  };
  while (i < value.size() && token_byte(value[i])) t.word += value[i++];
  if (t.word.empty()) return std::nullopt;
  t.word = lower(t.word);
  for (;;) {
    skip_blanks();
    if (i == value.size()) return t;
    if (value[i++] != ';') return std::nullopt;
    skip_blanks();
    if (i == value.size()) return t;
    std::string name, v;
    while (i < value.size() && token_byte(value[i])) name += value[i++];
    if (name.empty() || i == value.size() || value[i++] != '=') return std::nullopt;
    if (i < value.size() && value[i] == '"') {
      const std::size_t close = value.find('"', i + 1);
      if (close == std::string::npos) return std::nullopt;
      v = value.substr(i + 1, close - i - 1);
      if (v.find('\\') != std::string::npos || v.empty()) return std::nullopt;
      i = close + 1;
    } else {
      while (i < value.size() && token_byte(value[i])) v += value[i++];
      if (v.empty()) return std::nullopt;
    }
    for (const auto& [n, old] : t.parameters)
      if (n == lower(name)) return std::nullopt;
    t.parameters.emplace_back(lower(name), v);
  }
}

enum class Kind { plain, html, attachment, other };

struct ReadPart {
  Kind kind = Kind::other;
  std::vector<std::string> text;  // plain: its lines that are not empty
  bool has_text = false;          // plain: a line that is not blank
  std::string name;               // attachment: the file name
};

// A part read by hand: a plain text in ASCII, 7 or 8 bit, not flowed, of a charset ASCII
// reads as; an HTML text; a file attached under a simple name that is no text; else other.
ReadPart read_part(const Part& part) {
  ReadPart out;
  int type_count = 0, encoding_count = 0, disposition_count = 0;
  const std::string type_value = field(part, "content-type", type_count);
  const std::string encoding = lower(field(part, "content-transfer-encoding", encoding_count));
  const std::string disposition_value = field(part, "content-disposition", disposition_count);
  if (type_count > 1 || encoding_count > 1 || disposition_count > 1) return out;
  const std::optional<Typed> type = type_count == 0 ? Typed{"text/plain", {}} : typed(type_value);
  if (!type) return out;
  std::optional<Typed> disposition;
  if (disposition_count == 1) {
    disposition = typed(disposition_value);
    if (!disposition) return out;
  }
  const bool plain_encoding = encoding_count == 0 || encoding == "7bit" || encoding == "8bit";
  if (disposition && disposition->word == "attachment") {
    const std::string name = disposition->parameter("filename");
    const bool simple_name = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return token_byte(c) && c != '/' && c != '+';
    });
    if (simple_name && type->parameter("name").empty() && !type->word.starts_with("text/") &&
        !type->word.starts_with("message/") && !type->word.starts_with("multipart/") &&
        type->word.find('/') != std::string::npos && (plain_encoding || encoding == "base64")) {
      out.kind = Kind::attachment;
      out.name = name;
    }
    return out;
  }
  if (disposition && disposition->word != "inline") return out;
  if (type->word == "text/html") {
    out.kind = Kind::html;
    return out;
  }
  const std::string charset = lower(type->parameter("charset"));
  if (type->word != "text/plain" || !plain_encoding || !type->parameter("format").empty() ||
      !(charset.empty() || charset == "us-ascii" || charset == "utf-8"))
    return out;
  std::size_t size = 0;
  for (std::string line : part.body) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size += line.size() + 1;
    if (!printable(line) || size > kTextJudged) return out;
    if (line.empty()) continue;
    out.text.push_back(line);
    if (!trimmed(line).empty()) out.has_text = true;
  }
  out.kind = Kind::plain;
  return out;
}

// The parts of a multipart body at one level: between "--BOUNDARY" lines, up to the
// "--BOUNDARY--" line. Nothing when the boundary lines are of any other form.
std::optional<std::vector<Part>> parts_of(const std::vector<std::string>& lines,
                                          const std::string& boundary) {
  const std::string open = "--" + boundary, close = open + "--";
  std::vector<std::size_t> opens;
  std::size_t end = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with(open) && line.find(boundary) == std::string::npos) continue;
    if (end != 0 || (line != open && line != close)) return std::nullopt;
    if (line == open) opens.push_back(i);
    if (line == close) end = i;
  }
  if (end == 0 || opens.empty()) return std::nullopt;
  std::vector<Part> parts;
  for (std::size_t k = 0; k < opens.size(); ++k) {
    const std::size_t to = k + 1 < opens.size() ? opens[k + 1] : end;
    std::optional<Part> part = part_of(lines, opens[k] + 1, to);
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
  }
  return parts;
}

}  // namespace

std::vector<std::string> mails_of(std::string_view input) {
  std::vector<std::string> lines = lines_of(input);
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> mails;
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first == lines.size()) return mails;
  if (!lines[first].starts_with("From ")) {
    mails.emplace_back();
    for (std::size_t i = first; i < lines.size(); ++i) mails.back() += lines[i] + "\n";
    return mails;
  }
  bool behind_empty = true;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (behind_empty && line.starts_with("From ")) {
      // The empty line in front belongs to this "From " line, not to the mail before.
      if (!mails.empty() && mails.back().ends_with("\n\n")) mails.back().pop_back();
      mails.emplace_back();
      behind_empty = false;
      continue;
    }
    behind_empty = line.empty();
    const std::size_t quotes = line.find_first_not_of('>');
    if (quotes != 0 && quotes != std::string::npos && line.compare(quotes, 5, "From ") == 0)
      line.erase(0, 1);
    mails.back() += line + "\n";
  }
  return mails;
}

PlainMail plain_mail(std::string_view mail) {
  PlainMail out;
  const std::vector<std::string> lines = lines_of(mail);
  std::vector<std::string> clean = lines;
  for (std::string& line : clean)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  if (clean.empty() || clean[0].empty()) return out;
  const std::optional<Part> top = part_of(clean, 0, clean.size());
  if (!top) return out;
  // The Message-ID: none at all, or one simple "<local@domain>".
  int ids = 0;
  const std::string id = field(*top, "message-id", ids);
  if (ids == 0) {
    out.id = PlainMail::Id::none;
  } else if (ids == 1 && id.size() > 2 && id.front() == '<' && id.back() == '>') {
    const std::string inner = id.substr(1, id.size() - 2);
    const std::size_t at = inner.find('@');
    const bool simple = at != std::string::npos && at > 0 && at + 1 < inner.size() &&
                        inner.find('@', at + 1) == std::string::npos &&
                        std::all_of(inner.begin(), inner.end(),
                                    [](char c) { return token_byte(c) || c == '@'; });
    if (simple) {
      out.id = PlainMail::Id::simple;
      out.message_id = inner;
    }
  }

  int mime_count = 0, type_count = 0;
  field(*top, "mime-version", mime_count);
  const std::string type_value = field(*top, "content-type", type_count);
  const std::optional<Typed> type =
      type_count == 0 ? Typed{"text/plain", {}} : typed(type_value);
  if (!type || type_count > 1) return out;
  if (!type->word.starts_with("multipart/")) {
    const ReadPart part = read_part(*top);
    if (part.kind == Kind::plain && part.has_text) {
      out.text_known = true;
      out.text_lines = part.text;
    }
    return out;
  }
  // One level of parts: a plain text beside its HTML, or a plain text and files attached.
  const std::string boundary = type->parameter("boundary");
  if (boundary.empty() || mime_count != 1) return out;
  // The body of the top part, from the fields' end; its parts begin behind the first boundary.
  const std::optional<std::vector<Part>> parts = parts_of(top->body, boundary);
  if (!parts) return out;
  std::vector<ReadPart> read;
  for (const Part& p : *parts) read.push_back(read_part(p));
  const auto count = [&](Kind kind) {
    return std::count_if(read.begin(), read.end(), [&](const ReadPart& r) { return r.kind == kind; });
  };
  if (read.empty() || read[0].kind != Kind::plain || !read[0].has_text || count(Kind::plain) != 1 ||
      count(Kind::other) != 0)
    return out;
  if (type->word == "multipart/alternative" && count(Kind::attachment) == 0) {
    out.text_known = true;
    out.text_lines = read[0].text;
  } else if (type->word == "multipart/mixed" && count(Kind::html) == 0) {
    out.text_known = true;
    out.text_lines = read[0].text;
    out.attachments_known = true;
    for (const ReadPart& r : read)
      if (r.kind == Kind::attachment) out.attachment_names.push_back(r.name);
  }
  return out;
}

}  // namespace reference
