// MIRFEED1's line handling: seek, header, routing-run and body phases of a host export file.
#pragma once

#include <string_view>

#include "bid_recovery.h"
#include "configuration.h"
#include "export_lines.h"
#include "text.h"

/// What MIRFEED1 writes and shows, beyond what every export converter does.
class MirOutput : public ConversionOutput {
 public:
  /// A line examined for an unproto message's BID goes to row 2, column 1. The row is not
  /// cleared first: a shorter line leaves the tail of the one before standing.
  virtual void show_routing_line(std::string_view line) = 0;
};

class MirConverter {
 public:
  MirConverter(const Configuration& config, MirOutput& out);

  /// The first message starts: shows the count.
  void start();

  /// Handles the next input line. When the input ends, whatever is in hand is left unwritten.
  void take(std::string_view line);

  Int record_counter() const { return record_counter_; }
  /// The messages converted so far; the record counter wraps at 16 bits, this count goes on.
  long long messages() const { return messages_; }

 private:
  enum class Phase { seek, header, routing_run, body };

  void take_header_line(std::string_view line);
  void take_routing_run_line(std::string_view line);
  // The line that ends a header, or a routing run: only a "From:" line counts.
  void end_header_at(std::string_view line);
  const Text& send_line();
  void write_head_block();

  const Configuration* config_;
  MirOutput* out_;
  // The pieces of every send line that the configuration fixes: route, " <", CB call, " $".
  // Only the whole send line is held to the text limit.
  Text send_line_tail_;
  Phase phase_ = Phase::seek;
  // Carried over from message to message: only their own header lines (and the BID recovery)
  // change them, so a message without one of them is sent with the value of one before it.
  Text to_value_;
  Int cut_position_ = 0;
  Text bid_value_;
  Text title_value_;
  Text from_line_;
  bool unproto_ = false;
  BidRecovery recovery_;
  Int record_counter_ = 0;
  long long messages_ = 0;
  // Rebuilt for every message in the room it had.
  Text send_line_;
};
