// A converter's output kept in memory, line by line, with every counter it showed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion_output.h"

class RecordingOutput : public ConversionOutput {
 public:
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  void show_count(Int count) override { counts.push_back(count); }
  std::vector<std::string> lines;
  std::vector<Int> counts;
};
