// MIRFEED1's conversion of one host export file into the Mireon import form.
#include "converter.h"

#include <algorithm>

namespace {

constexpr std::string_view kSignature = "* * Mail Transfer from 144 Mhz packet by ZK8WUT **";
constexpr std::string_view kUnprotoMark = "UNPROTO_MSG";

// A "BID :" line whose BID stands in the routing lines; "UNPROTO_MSG " with a trailing blank
// is an ordinary BID.
bool is_unproto(std::string_view line) { return line.ends_with(kUnprotoMark); }

}  // namespace

MirConverter::MirConverter(const Configuration& config, MirOutput& out)
    : config_(&config), out_(&out) {
  send_line_tail_.append(config.route).append(" <").append(config.cb_call).append(" $");
}

void MirConverter::start() { out_->show_count(record_counter_); }

void MirConverter::take(std::string_view line) {
  switch (phase_) {
    case Phase::seek:
      unproto_ = false;
      if (take_seek_line(line, *out_)) phase_ = Phase::header;
      return;
    case Phase::header:
      take_header_line(line);
      return;
    case Phase::routing_run:
      take_routing_run_line(line);
      return;
    case Phase::body:
      if (take_body_line(line, *out_, record_counter_, messages_)) phase_ = Phase::seek;
      return;
  }
}

inline void MirConverter::take_header_line(std::string_view line) {
  if (line.empty()) {
    out_->write_line(line);
  } else if (starts_with(line, "To  :")) {
    assign_less_first(to_value_, line, 6);
  } else if (starts_with(line, "BID :") && !is_unproto(line)) {
    assign_less_first(bid_value_, line, 6);
  } else if (starts_with(line, "BID :")) {
    unproto_ = true;
  } else if (starts_with(line, "Title:")) {
    assign_less_first(title_value_, line, 7);
  } else if (unproto_) {
    unproto_ = false;
    phase_ = Phase::routing_run;
    take_routing_run_line(line);
  } else {
    end_header_at(line);
  }
}

// The first line that is no routing line ends the run, whatever it is; it is shown too.
void MirConverter::take_routing_run_line(std::string_view line) {
  out_->show_routing_line(line);
  if (is_routing_line(line)) {
    recovery_.note_routing_line(line);
    return;
  }
  bid_value_ = recovery_.take_bid();
  phase_ = Phase::header;
  end_header_at(line);
}

void MirConverter::end_header_at(std::string_view line) {
  if (!starts_with(line, "From:")) return;
  from_line_ = line;
  write_head_block();
  phase_ = Phase::body;
}

// The addressee is the To value up to its first space or "@"; the route takes the place of
// whatever stood behind the "@". The cut To value is kept, so a later message without a
// "To  :" line is addressed the same way. A To value without "@" is cut at the place that the
// message before left, 0 at first.
const Text& MirConverter::send_line() {
  const size_t at = to_value_.find('@');
  if (at != Text::npos) cut_position_ = static_cast<Int>(at + 1);
  // Cut in place: the cut position is a place found in a To value, never below 0.
  to_value_.resize(std::min(to_value_.size(), static_cast<size_t>(cut_position_)));
  const size_t space = to_value_.find(' ');
  if (space != Text::npos) cut_position_ = static_cast<Int>(space);
  const std::string_view name =
      std::string_view(to_value_).substr(0, static_cast<size_t>(cut_position_));
  // The "@", when the To value has no space, is the last byte of the cut To value.
  const std::string_view at_sign = space != Text::npos ? "@" : "";
  join_into(send_line_, {"SB ", name, at_sign, send_line_tail_, bid_value_});
  return send_line_;
}

void MirConverter::write_head_block() {
  out_->write_line(send_line());
  out_->write_line(title_value_);
  out_->write_line("");
  out_->write_line(kSignature);
  out_->write_line("");
  for (const Text& header_line : config_->text_header_lines) out_->write_line(header_line);
  out_->write_line(from_line_);
}
