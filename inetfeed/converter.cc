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
        ++messages_;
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

void InetConverter::finish() {
  out_->write_line(kEndLine);
  if (first_date_seen_) ++messages_;
}

void InetConverter::write_send_line(std::string_view to_line) {
  // The sender call is the From line from its 7th byte up to its first "@"; the first six
  // bytes are skipped whatever they are. A From line without "@" leaves the call as it was.
  const size_t from_at = from_line_.find('@');
  if (from_at != Text::npos) {
    const int p = static_cast<int>(from_at) + 1;
    sender_call_.assign(mid_view(from_line_, 7, p - 7));
  }

  // Everything behind the first "@" of the To line gives way to "ZOPRAK"; the addressee is
  // what that leaves less its first 3 bytes, "To:" whatever they are.
  const size_t to_at = to_line.find('@');
  if (to_at == Text::npos) {
    addressee_.assign(to_line);
  } else {
    join_into(addressee_, {to_line.substr(0, to_at + 1), "ZOPRAK"});
  }
  join_into(send_line_,
            {"SB ", less_first_view(addressee_, 3), " <", sender_call_, " ", bid_text_});
  out_->write_line(send_line_);
  bid_text_.clear();
}

void InetConverter::write_title_and_origin(std::string_view subject_line) {
  // The title is the line less its first 9 bytes, so the key alone is error 5.
  out_->write_line(less_first_view(subject_line, 9));
  // The origin line: CR, the saved From line, CR.
  join_into(origin_line_, {"\r", from_line_, "\r"});
  out_->write_line(origin_line_);
}
