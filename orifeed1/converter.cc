// ORIFEED1's conversion of one host export file into the import form.
#include "converter.h"

namespace {

constexpr std::string_view kSignature = "* Scavelle - XQ4ZRV & QD7NOY - QUORMAX v1.40 *";

}  // namespace

void OriConverter::start() { out_->show_count(record_counter_); }

void OriConverter::take(const Text& line) {
  switch (phase_) {
    case Phase::seek:
      if (line.empty()) {
        out_->write_line(line);
      } else if (starts_with(line, "From:")) {
        phase_ = Phase::header;
      }
      return;
    case Phase::header:
      if (line.empty()) {
        out_->write_line(line);
      } else if (starts_with(line, "To  :")) {
        to_value_ = less_first(line, 6);
      } else if (starts_with(line, "BID :")) {
        bid_value_ = less_first(line, 6);
      } else if (starts_with(line, "Title:")) {
        title_value_ = less_first(line, 7);
      } else if (starts_with(line, "From:")) {
        from_line_ = line;
        from_value_ = less_first(line, 6);
        write_head_block();
        phase_ = Phase::body;
      }
      return;
    case Phase::body:
      switch (classify_body_line(line)) {
        case BodyLine::path:
        case BodyLine::end_phrase:
          return;
        case BodyLine::end_line:
          out_->write_line(line);
          record_counter_ = wrapped_increment(record_counter_);
          phase_ = Phase::seek;
          out_->show_count(record_counter_);
          return;
        case BodyLine::text:
          out_->write_line(line);
          return;
      }
  }
}

void OriConverter::write_head_block() {
  // The sender is the From value up to its first "@"; the addressee the To value without spaces.
  const std::string_view from = from_value_;
  const Text sender_part(from.substr(0, from.find('@')));
  Text addressee_part;
  for (char c : to_value_) {
    if (c != ' ') addressee_part += c;
  }
  out_->write_line(join({"SB ", addressee_part, " <", sender_part, " $", bid_value_}));
  out_->write_line(title_value_);
  out_->write_line("");
  out_->write_line(kSignature);
  out_->write_line("");
  out_->write_line("");
  out_->write_line(from_line_);
}
