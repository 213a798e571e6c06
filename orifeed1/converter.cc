// ORIFEED1's conversion of one host export file into the import form.
#include "converter.h"

namespace {

constexpr std::string_view kSignature = "* Scavelle - XQ4ZRV & QD7NOY - QUORMAX v1.40 *";

}  // namespace

void OriConverter::start() { out_->show_count(record_counter_); }

void OriConverter::take(std::string_view line) {
  switch (phase_) {
    case Phase::seek:
      if (take_seek_line(line, *out_)) phase_ = Phase::header;
      return;
    case Phase::header:
      if (line.empty()) {
        out_->write_line(line);
      } else if (starts_with(line, "To  :")) {
        assign_less_first(to_value_, line, 6);
      } else if (starts_with(line, "BID :")) {
        assign_less_first(bid_value_, line, 6);
      } else if (starts_with(line, "Title:")) {
        assign_less_first(title_value_, line, 7);
      } else if (starts_with(line, "From:")) {
        from_line_ = line;
        assign_less_first(from_value_, line, 6);
        write_head_block();
        phase_ = Phase::body;
      }
      return;
    case Phase::body:
      if (take_body_line(line, *out_, record_counter_, messages_)) phase_ = Phase::seek;
      return;
  }
}

void OriConverter::write_head_block() {
  // The sender is the From value up to its first "@"; the addressee the To value without spaces.
  const std::string_view from = from_value_;
  const std::string_view sender_part = from.substr(0, from.find('@'));
  // The runs between its spaces are copied whole.
  addressee_part_.clear();
  std::string_view rest = to_value_;
  for (size_t space; (space = rest.find(' ')) != std::string_view::npos;
       rest.remove_prefix(space + 1)) {
    addressee_part_.append(rest.substr(0, space));
  }
  addressee_part_.append(rest);
  join_into(send_line_, {"SB ", addressee_part_, " <", sender_part, " $", bid_value_});
  out_->write_line(send_line_);
  out_->write_line(title_value_);
  out_->write_line("");
  out_->write_line(kSignature);
  out_->write_line("");
  out_->write_line("");
  out_->write_line(from_line_);
}
