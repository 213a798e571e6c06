// ORIFEED1's line handling: seek, header and body phases of a host export file.
#pragma once

#include <string_view>

#include "export_lines.h"
#include "text.h"

class OriConverter {
 public:
  explicit OriConverter(ConversionOutput& out) : out_(&out) {}

  /// The first message starts: shows the count.
  void start();

  /// Handles the next input line.
  void take(std::string_view line);

  Int record_counter() const { return record_counter_; }
  /// The messages converted so far; the record counter wraps at 16 bits, this count goes on.
  long long messages() const { return messages_; }

 private:
  enum class Phase { seek, header, body };

  void write_head_block();

  ConversionOutput* out_;
  Phase phase_ = Phase::seek;
  // Carried over from message to message: only their own header lines change them.
  Text to_value_;
  Text bid_value_;
  Text title_value_;
  Text from_line_;
  Text from_value_;
  Int record_counter_ = 0;
  long long messages_ = 0;
  // Rebuilt for every message in the room they had.
  Text addressee_part_;
  Text send_line_;
};
