// HTML made the text a mail client shows of it, read by an HTML5 parser (gumbo).
#pragma once

#include <string>
#include <string_view>

namespace fit {

/// HTML made readable text (UTF-8, LF line ends): block elements and <br> as line ends, a blank
/// line behind paragraphs and headings, table cells parted by " | " and each row a line, list
/// items behind their mark ("* ", "1. "), a link's address behind its text once, scripts,
/// styles, the head and hidden elements left out, character references resolved, runs of
/// blanks made one outside <pre>, at most one empty line in a row.
std::string html_to_text(std::string_view html);

}  // namespace fit
