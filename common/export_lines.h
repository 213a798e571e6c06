// Line kinds of a host export file that both export converters read the same way.
#pragma once

#include <string_view>

#include "conversion_output.h"
#include "text.h"

enum class BodyLine {
  path,        // begins "Path": dropped
  end_line,    // begins "/EX" or "/ex": written, the message is complete
  end_phrase,  // holds "End Of Message" anywhere: dropped
  text,        // written unchanged
};

/// The kind of a body line, tested in this order, so "/EX End Of Message" is an end line and
/// "Path" is dropped whatever follows.
inline BodyLine classify_body_line(std::string_view line) {
  // The first byte is looked at before the keys, since most lines are text.
  const char first = line.empty() ? '\0' : line.front();
  if (first == 'P' && starts_with(line, "Path")) return BodyLine::path;
  if (first == '/' && (starts_with(line, "/EX") || starts_with(line, "/ex"))) {
    return BodyLine::end_line;
  }
  if (line.find("End Of Message") != std::string_view::npos) return BodyLine::end_phrase;
  return BodyLine::text;
}

/// One line of the seek phase before a message: an empty line is written, the first line
/// that begins "From:" opens the header and is not written. True at that line.
inline bool take_seek_line(std::string_view line, ConversionOutput& out) {
  if (line.empty()) {
    out.write_line(line);
    return false;
  }
  return starts_with(line, "From:");
}

/// One line of a message body: written unless the filter drops it; the end line is written,
/// counts the message and shows the new count. True when the message is complete.
inline bool take_body_line(std::string_view line, ConversionOutput& out, Int& record_counter,
                           long long& messages) {
  switch (classify_body_line(line)) {
    case BodyLine::path:
    case BodyLine::end_phrase:
      return false;
    case BodyLine::end_line:
      out.write_line(line);
      record_counter = wrapped_increment(record_counter);
      ++messages;
      out.show_count(record_counter);
      return true;
    case BodyLine::text:
      break;
  }
  out.write_line(line);
  return false;
}
