// A converter's output on the real channels and screen: its lines go to the import file, its
// counter to row 1.
#pragma once

#include <string_view>

#include "channels.h"
#include "console.h"
#include "conversion_output.h"

/// Writes every line to the import channel; `show_count` puts the counter behind the label on
/// row 1, column 25, as the export converters show it. `Output` is the converter's own output
/// interface, `ConversionOutput` or one derived from it.
template <class Output = ConversionOutput>
class ChannelOutput : public Output {
 public:
  void write_line(std::string_view line) override { ::write_line(kImport, line); }
  void show_count(Int count) override {
    locate(1, 25);
    show_number_line(count);
  }
};
