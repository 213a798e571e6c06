// INETFEED's line handling.
#include "converter.h"

#include <string_view>

namespace {

constexpr std::string_view kEndLine = "/EX";

}  // namespace

void InetConverter::take(const Text& line) {
  out_->show_count(record_counter_);

  if (starts_with(line, "Date:")) {
    // The first Date line opens the first message; every later one ends the message before it.
    if (!first_date_seen_) {
      first_date_seen_ = true;
    } else {
      out_->write_line(kEndLine);
      record_counter_ = wrapped_increment(record_counter_);
    }
  } else if (starts_with(line, "Message-ID:")) {
    message_id_to_bid(line, scan_, bid_text_);
  } else if (starts_with(line, "From:")) {
    from_line_ = line;
  } else if (starts_with(line, "To:")) {
    write_send_line(line);
  } else if (starts_with(line, "Subject:")) {
    write_title_and_origin(line);
  } else if (starts_with(line, "Bid:") || starts_with(line, "BID:") ||
             starts_with(line, "XQ4ZRV")) {
    // The BID comes from the message identifier alone; these lines never reach the import file.
  } else {
    out_->write_line(line);
  }
}

void InetConverter::finish() { out_->write_line(kEndLine); }

void InetConverter::write_send_line(const Text& to_line) {
  // The sender call is the From line from its 7th byte up to its first "@"; the first six
  // bytes are skipped whatever they are. A From line without "@" leaves the call as it was.
  const size_t from_at = from_line_.find('@');
  if (from_at != Text::npos) {
    const int p = static_cast<int>(from_at) + 1;
    sender_call_ = mid_part(from_line_, 7, p - 7);
  }

  // Everything behind the first "@" of the addressee gives way to "ZOPRAK".
  const size_t to_at = to_line.find('@');
  Text addressee_line;
  std::string_view addressee = to_line;
  if (to_at != Text::npos) {
    addressee_line = join({left_part(to_line, static_cast<int>(to_at) + 1), "ZOPRAK"});
    addressee = addressee_line;
  }
  const Text field = less_first(addressee, 3);

  out_->write_line(join({"SB ", field, " <", sender_call_, " ", bid_text_}));
  bid_text_.clear();
}

void InetConverter::write_title_and_origin(const Text& subject_line) {
  out_->write_line(less_first(subject_line, 9));
  const Text cr = char_text(13);
  out_->write_line(join({cr, from_line_, cr}));
}
