// INETFEED's line handling.
#include "converter.h"

#include <string_view>

namespace {

constexpr std::string_view kEndLine = "/EX";

}  // namespace

void InetConverter::take(std::string_view line) {
  out_->show_count(record_counter_);

  // No two keys share a first byte but "Bid:" and "BID:", so the first byte picks the one key
  // a line can begin with; most lines are text and begin with none.
  switch (line.empty() ? '\0' : line.front()) {
    case 'D':
      if (!starts_with(line, "Date:")) break;
      // The first Date line opens the first message; every later one ends the message before it.
      if (!first_date_seen_) {
        first_date_seen_ = true;
      } else {
        out_->write_line(kEndLine);
        record_counter_ = wrapped_increment(record_counter_);
      }
      return;
    case 'M':
      if (!starts_with(line, "Message-ID:")) break;
      message_id_to_bid(line, scan_, bid_text_);
      return;
    case 'F':
      if (!starts_with(line, "From:")) break;
      from_line_ = line;
      return;
    case 'T':
      if (!starts_with(line, "To:")) break;
      write_send_line(line);
      return;
    case 'S':
      if (!starts_with(line, "Subject:")) break;
      write_title_and_origin(line);
      return;
    case 'B':
    case 'X':
      // The BID comes from the message identifier alone; these lines never reach the import file.
      if (starts_with(line, "Bid:") || starts_with(line, "BID:") || starts_with(line, "XQ4ZRV")) {
        return;
      }
      break;
    default:
      break;
  }
  out_->write_line(line);
}

void InetConverter::finish() { out_->write_line(kEndLine); }

void InetConverter::write_send_line(std::string_view to_line) {
  // The sender call is the From line from its 7th byte up to its first "@"; the first six
  // bytes are skipped whatever they are. A From line without "@" leaves the call as it was.
  const size_t from_at = from_line_.find('@');
  if (from_at != Text::npos) {
    const int p = static_cast<int>(from_at) + 1;
    sender_call_ = mid_part(from_line_, 7, p - 7);
  }

  // Everything behind the first "@" of the addressee gives way to "ZOPRAK". The field is the
  // addressee less its first 3 bytes, "To:" whatever they are.
  constexpr std::string_view kZoprak = "ZOPRAK";
  const std::string_view to = to_line;
  const size_t to_at = to.find('@');
  const std::string_view kept = to_at == Text::npos ? to : to.substr(0, to_at + 1);
  const std::string_view behind = to_at == Text::npos ? std::string_view() : kZoprak;
  const size_t limit = static_cast<size_t>(kTextLimit);
  const size_t field_size = kept.size() + behind.size() - 3;
  if (kept.size() + behind.size() > limit ||
      3 + field_size + 2 + sender_call_.size() + 1 + bid_text_.size() > limit) {
    // Longer than a text can be: join says so, with error 5.
    join({kept, behind});
    join({"SB ", kept.substr(3), behind, " <", sender_call_, " ", bid_text_});
  }
  // Built in the room of the send line before, so that a To line costs no heap block.
  send_line_.clear();
  send_line_.append("SB ");
  send_line_.append(kept.substr(3));
  send_line_.append(behind);
  send_line_.append(" <");
  send_line_.append(sender_call_);
  send_line_.append(" ");
  send_line_.append(bid_text_);
  out_->write_line(send_line_);
  bid_text_.clear();
}

void InetConverter::write_title_and_origin(std::string_view subject_line) {
  // The title is the line less its first 9 bytes; the key alone fails in less_first.
  if (subject_line.size() < 9) less_first(subject_line, 9);
  out_->write_line(subject_line.substr(9));
  // The origin line: CR, the saved From line, CR; built in the room it had before.
  if (from_line_.size() + 2 > static_cast<size_t>(kTextLimit)) {
    join({"\r", from_line_, "\r"});  // longer than a text can be: error 5
  }
  origin_line_.clear();
  origin_line_.push_back('\r');
  origin_line_.append(from_line_);
  origin_line_.push_back('\r');
  out_->write_line(origin_line_);
}
