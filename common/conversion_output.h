// Where a converter's line handling sends its lines and its counter.
#pragma once

#include <string_view>

#include "text.h"

/// What a converter's line handling writes and shows; the driver connects it to the channels
/// and the screen, a test to memory.
class ConversionOutput {
 public:
  virtual ~ConversionOutput() = default;
  virtual void write_line(std::string_view line) = 0;
  /// A message starts: the count of complete messages goes to row 1, column 25.
  virtual void show_count(Int count) = 0;
};
