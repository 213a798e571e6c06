// INETFEED's line handling: every line of an Internet-style mail file classified by its first
// characters and acted on at once.
#pragma once

#include <string_view>

#include "conversion_output.h"
#include "message_id.h"
#include "text.h"

class InetConverter {
 public:
  explicit InetConverter(ConversionOutput& out) : out_(&out) {}

  /// Shows the counter as it stands, then handles the next input line.
  void take(std::string_view line);

  /// The input is used up: the last message gets its "/EX".
  void finish();

  Int record_counter() const { return record_counter_; }
  /// The messages converted so far, one for every "Date:" line once finish has ended the last.
  long long messages() const { return messages_; }

 private:
  void write_send_line(std::string_view to_line);
  void write_title_and_origin(std::string_view subject_line);

  ConversionOutput* out_;
  // Nothing is reset between messages: a message that lacks a line of its own takes the value
  // an earlier message left.
  bool first_date_seen_ = false;
  Int record_counter_ = 0;
  long long messages_ = 0;
  Text from_line_;
  Text sender_call_;
  Text bid_text_;
  ScanPositions scan_;
  // Rebuilt for every send line and origin line in the room they had.
  Text addressee_;
  Text send_line_;
  Text origin_line_;
};
