// Where a converter's line handling sends its lines and its counter, and the channels a
// driver converts through.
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

/// The channels of a conversion: the file read and the import file written.
inline constexpr int kInput = 1;
inline constexpr int kImport = 2;
