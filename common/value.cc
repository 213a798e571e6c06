// Taking the value of a typed line.
#include "value.h"

namespace {

// Skipped before the value and after it; trimming the end of a plain value takes off spaces alone.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<Text> take_value(std::string_view line) {
  size_t place = 0;
  while (place < line.size() && is_blank(line[place])) ++place;
  Text value;
  if (place < line.size() && line[place] == '"') {
    const size_t start = place + 1;
    const size_t close = line.find('"', start);
    // An unclosed quote takes the rest of the line as the value.
    const size_t end = close == std::string_view::npos ? line.size() : close;
    value = Text(line.substr(start, end - start));
    place = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    const size_t comma = line.find(',', place);
    // The place stops on the comma itself, so "one," leaves place 3 of 4 and is refused by the
    // last check.
    const size_t end = comma == std::string_view::npos ? line.size() : comma;
    size_t last = end;
    while (last > place && line[last - 1] == ' ') --last;
    value = Text(line.substr(place, last - place));
    place = end;
  }
  while (place < line.size() && is_blank(line[place])) ++place;
  // Anything left over refuses the whole line, even though a value was already cut out.
  if (place < line.size()) return std::nullopt;
  return value;
}
