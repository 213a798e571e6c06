// HTML to text: the parser's tree walked without recursion, so that no nesting depth of a
// mail's HTML can exhaust the stack.
#include "fit_html.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace fit {

namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_one_of(GumboTag tag, std::initializer_list<GumboTag> tags) {
  for (const GumboTag t : tags) {
    if (t == tag) return true;
  }
  return false;
}

// Elements whose content a reader never sees.
bool is_left_out(const GumboElement& element) {
  if (is_one_of(element.tag, {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_HEAD,
                              GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_OBJECT,
                              GUMBO_TAG_SELECT, GUMBO_TAG_TEXTAREA})) {
    return true;
  }
  if (gumbo_get_attribute(&element.attributes, "hidden") != nullptr) return true;
  if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style")) {
    // "display: none", "visibility:hidden" in any letter case and spacing.
    std::string squeezed;
    for (const char* p = style->value; *p != '\0'; ++p) {
      const char c = *p;
      if (is_html_space(c)) continue;
      squeezed += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (squeezed.find("display:none") != std::string::npos ||
        squeezed.find("visibility:hidden") != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool is_block(GumboTag tag) {
  return is_one_of(
      tag, {GUMBO_TAG_P, GUMBO_TAG_DIV, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4,
            GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_UL, GUMBO_TAG_OL, GUMBO_TAG_LI, GUMBO_TAG_TABLE,
            GUMBO_TAG_TR, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_PRE, GUMBO_TAG_HR, GUMBO_TAG_DL,
            GUMBO_TAG_DT, GUMBO_TAG_DD, GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE, GUMBO_TAG_HEADER,
            GUMBO_TAG_FOOTER, GUMBO_TAG_NAV, GUMBO_TAG_ASIDE, GUMBO_TAG_MAIN, GUMBO_TAG_ADDRESS,
            GUMBO_TAG_FORM, GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGURE, GUMBO_TAG_CENTER,
            GUMBO_TAG_CAPTION, GUMBO_TAG_THEAD, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_BODY});
}

// Followed by an empty line, as a client sets paragraphs apart.
bool is_paragraph(GumboTag tag) {
  return is_one_of(tag, {GUMBO_TAG_P, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4,
                         GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_PRE,
                         GUMBO_TAG_TABLE, GUMBO_TAG_UL, GUMBO_TAG_OL});
}

// The text being written: blanks made one, line ends and empty lines asked for at most once.
class TextOut {
 public:
  void text(std::string_view words, bool preformatted) {
    for (const char c : words) {
      if (preformatted) {
        if (c == '\n') {
          hard_line_end();
          continue;
        }
        put(c);
        continue;
      }
      if (is_html_space(c)) {
        blank_ = true;
        continue;
      }
      put(c);
    }
  }
  void line_end() {
    blank_ = false;
    if (!text_.empty() && !text_.ends_with('\n')) text_ += '\n';
  }
  // A line end of <pre> or <br>: an empty line where the line has no text.
  void hard_line_end() {
    blank_ = false;
    if (empty_line_) {
      empty_line_ = false;
      if (text_.ends_with("\n\n")) return;
    }
    text_ += '\n';
  }
  void empty_line() {
    line_end();
    empty_line_ = !text_.empty();
  }
  void blank() { blank_ = true; }
  /// Written in front of the next text when the line has text already: a table cell's parting.
  void separate(std::string_view separator) { separator_ = separator; }
  bool line_is_empty() const { return text_.empty() || text_.ends_with('\n'); }
  std::string_view line() const {
    const std::size_t start = text_.rfind('\n');
    return std::string_view(text_).substr(start == std::string::npos ? 0 : start + 1);
  }
  std::size_t size() const { return text_.size(); }
  std::string_view since(std::size_t at) const { return std::string_view(text_).substr(at); }

  std::string take() {
    while (text_.ends_with('\n')) text_.pop_back();
    return std::move(text_);
  }

  // Written in front of the next text.
  std::string lead;

 private:
  void put(char c) {
    if (empty_line_) {
      if (!text_.ends_with("\n\n")) text_ += '\n';
      empty_line_ = false;
      blank_ = false;
    }
    if (line_is_empty()) {
      text_ += lead;
      lead.clear();
      blank_ = false;
    } else if (!separator_.empty()) {
      text_ += separator_;
      blank_ = false;
    } else if (blank_) {
      text_ += ' ';
    }
    blank_ = false;
    separator_ = {};
    text_ += c;
  }

  std::string text_;
  std::string_view separator_;
  bool blank_ = false;
  bool empty_line_ = false;
};

// A list being written: its items' number, or 0 for marks.
struct List {
  bool numbered;
  long next_number;
};

std::string_view href_address(const GumboElement& element) {
  const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
  if (href == nullptr) return {};
  std::string_view address = href->value;
  while (!address.empty() && is_html_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_html_space(address.back())) address.remove_suffix(1);
  // Links within the page and scripts say nothing to a reader of the text.
  if (address.empty() || address.starts_with('#') || address.starts_with("javascript:")) {
    return {};
  }
  return address;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Elements that hold no others, and those a parser closes at the next of their kind: neither
// makes the tree deeper.
bool adds_no_depth(std::string_view name) {
  static constexpr std::string_view kFlat[] = {
      "br", "img", "hr", "meta", "link", "input", "wbr", "area", "base", "col", "embed",
      "param", "source", "track", "p", "li", "td", "th", "tr", "dt", "dd", "option"};
  for (const std::string_view flat : kFlat) {
    if (name == flat) return true;
  }
  return false;
}

// The HTML the parser is given: at most 2 MiB, and without the tags that would nest deeper
// than 200 elements. The parser's time grows with the square of the depth (each element looks
// through those open around it): a part of nothing but "<div>" would take minutes. No mail's
// layout comes near the limit.
std::string bounded_html(std::string_view html) {
  constexpr std::size_t kHtmlRead = 2 << 20;
  constexpr int kDepthMax = 200;
  html = html.substr(0, kHtmlRead);
  std::string kept;
  std::size_t copied = 0;  // html[0, copied) is in `kept`, but for the tags left out
  int depth = 0;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    if (open == std::string_view::npos) break;
    if (html.substr(open, 4) == "<!--") {
      const std::size_t end = html.find("-->", open + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const bool closing = open + 1 < html.size() && html[open + 1] == '/';
    std::size_t name_end = open + (closing ? 2 : 1);
    std::string name;
    while (name_end < html.size() && is_name_byte(html[name_end]) && name.size() < 16) {
      name += lower(html[name_end++]);
    }
    const std::size_t tag_end = html.find('>', name_end);
    if (name.empty() || tag_end == std::string_view::npos) {
      at = open + 1;
      continue;
    }
    at = tag_end + 1;
    const bool self_closing = html[tag_end - 1] == '/';
    if (adds_no_depth(name) || (self_closing && !closing)) continue;
    const bool too_deep = closing ? depth > kDepthMax : depth >= kDepthMax;
    depth = closing ? std::max(depth - 1, 0) : depth + 1;
    if (too_deep) {
      kept.append(html.substr(copied, open - copied));
      copied = at;
    }
    if (!closing && (name == "script" || name == "style")) {
      // Their content is no markup.
      const std::size_t end = html.find("</", at);
      at = end == std::string_view::npos ? html.size() : end;
    }
  }
  if (copied == 0) return std::string(html);
  kept.append(html.substr(copied));
  return kept;
}

}  // namespace

std::string html_to_text(std::string_view whole_html) {
  const std::string html = bounded_html(whole_html);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  TextOut out;
  std::vector<List> lists;
  // Each node once on the way in, each element a second time on the way out.
  struct Visit {
    const GumboNode* node;
    bool leaving;
    std::size_t text_start;
  };
  std::vector<Visit> todo{{output->root, false, 0}};
  std::vector<bool> in_pre;
  std::vector<bool> cells_in_row;
  while (!todo.empty()) {
    const Visit visit = todo.back();
    todo.pop_back();
    const GumboNode* node = visit.node;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      out.text(node->v.text.text, !in_pre.empty());
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
        node->type != GUMBO_NODE_TEMPLATE) {
      continue;
    }
    if (node->type == GUMBO_NODE_DOCUMENT) {
      const GumboVector& children = node->v.document.children;
      for (unsigned i = children.length; i-- > 0;) {
        todo.push_back({static_cast<const GumboNode*>(children.data[i]), false, 0});
      }
      continue;
    }
    const GumboElement& element = node->v.element;
    const GumboTag tag = element.tag;
    if (visit.leaving) {
      if (tag == GUMBO_TAG_PRE) in_pre.pop_back();
      if (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) lists.pop_back();
      if (tag == GUMBO_TAG_TR) cells_in_row.pop_back();
      if (tag == GUMBO_TAG_A) {
        const std::string_view address = href_address(element);
        std::string_view shown = address;
        if (shown.starts_with("mailto:")) shown.remove_prefix(7);
        if (!address.empty() && out.since(visit.text_start).find(shown) == std::string::npos) {
          out.text(" <", false);
          out.text(shown, true);
          out.text(">", true);
        }
      }
      if (is_paragraph(tag)) {
        out.empty_line();
      } else if (is_block(tag)) {
        out.line_end();
      }
      continue;
    }
    if (is_left_out(element)) continue;
    if (tag == GUMBO_TAG_BR) {
      out.hard_line_end();
      continue;
    }
    if (tag == GUMBO_TAG_IMG) {
      // Clients that show no images show the words that stand for them.
      if (const GumboAttribute* alt = gumbo_get_attribute(&element.attributes, "alt")) {
        out.text(alt->value, false);
      }
      continue;
    }
    if (is_block(tag)) out.line_end();
    if (tag == GUMBO_TAG_P || (tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6)) out.empty_line();
    if (tag == GUMBO_TAG_PRE) in_pre.push_back(true);
    if (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) {
      long start = 1;
      if (const GumboAttribute* given = gumbo_get_attribute(&element.attributes, "start")) {
        start = std::clamp(std::strtol(given->value, nullptr, 10), -1000000L, 1000000L);
      }
      lists.push_back({tag == GUMBO_TAG_OL, start});
    }
    if (tag == GUMBO_TAG_LI) {
      // Nested lists stand in by two blanks a level, up to four levels.
      std::string mark(lists.empty() ? 0 : 2 * std::min<std::size_t>(lists.size() - 1, 4), ' ');
      if (!lists.empty() && lists.back().numbered) {
        mark += std::to_string(lists.back().next_number++) + ". ";
      } else {
        mark += "* ";
      }
      out.lead = mark;
    }
    if (tag == GUMBO_TAG_TR) cells_in_row.push_back(false);
    if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
      out.blank();
      if (!cells_in_row.empty()) {
        if (cells_in_row.back()) out.separate(" | ");
        cells_in_row.back() = true;
      }
    }
    todo.push_back({node, true, out.size()});
    const GumboVector& children = element.children;
    for (unsigned i = children.length; i-- > 0;) {
      todo.push_back({static_cast<const GumboNode*>(children.data[i]), false, 0});
    }
  }
  gumbo_destroy_output(&options, output);
  return out.take();
}

}  // namespace fit
