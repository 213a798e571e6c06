// Fuzz target: INETFEED's --fit conversion on any bytes, fed at once and in pieces of sizes
// drawn from the input. Every mail is converted or skipped with its place and reason, both
// feedings give the same lines, and the mail box's reading of them (mailfeed_check) takes every
// converted mail as written, but for a repeat of an earlier mail's BID, which it drops.
// Held against the plain reading of mail in tests/reference: one message or one skip for every
// mail of the input; the same BID for mails with the same Message-ID and another one for
// another; every line of a plain text the plain reading can take apart, in order; one line for
// every file attached.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fit_converter.h"
#include "fuzz_harness.h"
#include "import_check.h"
#include "plain_mail.h"

namespace {

struct Run {
  std::string bytes;
  long long converted = 0, skipped = 0;
  std::vector<long long> skipped_numbers;
};

// The messages of the import lines: each from its send line to its "/EX" line, without them.
struct Message {
  std::string send_line;
  std::vector<std::string> lines;
};

std::vector<Message> messages_of(const std::string& bytes) {
  std::vector<Message> messages;
  bool open = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, end - at);
    at = end == std::string::npos ? bytes.size() : end + 2;
    if (!open) {
      messages.push_back({line, {}});
      open = true;
    } else if (line == "/EX") {
      open = false;
    } else {
      messages.back().lines.push_back(line);
    }
  }
  return messages;
}

// The line as written is the line of the text, but for blanks the conversion may put in front
// of it or in front of a "/" (so that no piece of it reads as a send or an end line).
bool shows(const std::string& shown, const std::string& line) {
  std::size_t i = 0, j = 0;
  while (i < shown.size() && j < line.size()) {
    if (shown[i] == line[j]) {
      ++i, ++j;
    } else if (shown[i] == ' ' && (i == 0 || (i + 1 < shown.size() && shown[i + 1] == '/'))) {
      ++i;
    } else {
      return false;
    }
  }
  return i == shown.size() && j == line.size();
}

std::string bid_of(const std::string& send_line) {
  const std::size_t dollar = send_line.rfind(" $");
  return dollar == std::string::npos ? std::string() : send_line.substr(dollar + 2);
}

// The messages against the plain reading of the input's mails.
void expect_plain_reading(std::string_view input, const Run& run) {
  const std::vector<std::string> mails = reference::mails_of(input);
  if (static_cast<long long>(mails.size()) != run.converted + run.skipped)
    fuzz::finding("not one message or skip for every mail of the input");
  const std::vector<Message> messages = messages_of(run.bytes);
  if (static_cast<long long>(messages.size()) != run.converted)
    fuzz::finding("not one message for every mail converted");
  std::map<std::string, std::string> bid_of_id, id_of_bid;
  std::size_t next = 0, skip = 0;
  for (std::size_t number = 1; number <= mails.size() && next < messages.size(); ++number) {
    if (skip < run.skipped_numbers.size() && run.skipped_numbers[skip] == static_cast<long long>(number)) {
      ++skip;
      continue;
    }
    const Message& message = messages[next++];
    const reference::PlainMail mail = reference::plain_mail(mails[number - 1]);
    if (mail.id == reference::PlainMail::Id::simple) {
      const std::string bid = bid_of(message.send_line);
      const auto [by_id, new_id] = bid_of_id.emplace(mail.message_id, bid);
      const auto [by_bid, new_bid] = id_of_bid.emplace(bid, mail.message_id);
      if (by_id->second != bid) fuzz::finding("one Message-ID, two BIDs");
      if (by_bid->second != mail.message_id) fuzz::finding("two Message-IDs, one BID");
    }
    if (mail.text_known) {
      // Every line of the text in order, behind the title.
      // The white space around the text is not sent: lines of blanks at its start and end,
      // and the blanks behind its last line.
      const auto all_blank = [](const std::string& line) {
        return line.find_first_not_of(" \t") == std::string::npos;
      };
      std::vector<std::string> text = mail.text_lines;
      while (!text.empty() && all_blank(text.back())) text.pop_back();
      const auto first = std::find_if_not(text.begin(), text.end(), all_blank);
      text.erase(text.begin(), first);
      if (!text.empty()) text.back().erase(text.back().find_last_not_of(" \t") + 1);
      std::size_t at = 1;
      for (const std::string& line : text) {
        while (at < message.lines.size() && !shows(message.lines[at], line)) ++at;
        if (at == message.lines.size()) fuzz::finding("a line of the text not shown, or out of order");
        ++at;
      }
    }
    if (mail.attachments_known) {
      std::map<std::string, int> wanted, shown;
      for (const std::string& name : mail.attachment_names) ++wanted["[Attachment: " + name + ", "];
      for (const std::string& line : message.lines)
        for (auto& [start, count] : wanted)
          if (line.starts_with(start)) ++shown[start];
      for (const auto& [start, count] : wanted)
        if (shown[start] != count) fuzz::finding("not one line for every file attached");
    }
  }
}

Run convert(std::string_view input, const std::vector<std::size_t>& sizes) {
  fuzz::MemoryOutput out;
  std::vector<long long> skipped_numbers;
  FitConverter converter(out, "INET", [&skipped_numbers](const SkippedMail& mail) {
    if (mail.number < 1 || mail.line < 1 || mail.reason.empty()) {
      fuzz::finding("a mail skipped without its place or reason");
    }
    skipped_numbers.push_back(mail.number);
  });
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t size = sizes.empty() ? input.size() : sizes[i % sizes.size()];
    converter.add(input.substr(at, size));
    at += size;
  }
  converter.finish();
  return {out.bytes, converter.converted(), converter.skipped(), skipped_numbers};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Run whole = convert(input, {});
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 8 && i < input.size(); ++i) {
    sizes.push_back(1 + static_cast<unsigned char>(input[i]) % 97);
  }
  const Run pieces = convert(input, sizes);
  if (pieces.bytes != whole.bytes || pieces.skipped != whole.skipped) {
    fuzz::finding("fed in pieces, the input gives other messages");
  }
  expect_plain_reading(input, whole);

  BidSet seen;
  long long messages = 0;
  ImportCheck check(seen, [&](const Verdict& v) {
    ++messages;
    if (v.outcome == Outcome::imported) return;
    const bool repeat = v.outcome == Outcome::dropped && v.reasons.size() == 1 &&
                        v.reasons[0].ends_with("came before");
    if (!repeat)
      fuzz::finding("message " + std::to_string(v.number) +
                    " not taken as written: " + v.send_line);
  });
  check.add(whole.bytes);
  check.finish();
  if (messages != whole.converted) fuzz::finding("the mail box reads another number of messages");
  return 0;
}
