// One mail at a time: read with GMime, then written by the rules.
#include "fit_converter.h"

#include <vector>

#include "fit_mail.h"
#include "fit_rules.h"

FitConverter::FitConverter(ConversionOutput& out, std::string gateway_call,
                           std::function<void(const SkippedMail&)> skipped,
                           std::size_t max_text)
    : out_(&out),
      gateway_call_(std::move(gateway_call)),
      max_text_(max_text),
      on_skip_(std::move(skipped)),
      splitter_([this](const SplitMail& mail) { convert(mail); }) {}

void FitConverter::convert(const SplitMail& split) {
  // The counter moves once a mail, as it passes from 32767 to -32768 in every tool.
  out_->show_count(static_cast<Int>(static_cast<std::uint16_t>(converted_ + skipped_)));
  MailContent mail;
  std::string reason;
  if (!read_mail(split.bytes, mail, reason)) {
    ++skipped_;
    on_skip_(SkippedMail{split.number, split.line, reason});
    return;
  }
  // The message's lines behind its send line.
  std::vector<std::string> lines;
  auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
  lines.push_back(fit::title_of(fit::to_cp437(mail.subject)));
  fit::text_lines(fit::to_cp437(fit::origin_line(mail.from, mail.date)), keep);
  lines.emplace_back();
  const std::size_t text_start = lines.size();
  fit::text_lines(fit::cut_text(fit::to_cp437(mail.text), max_text_), keep);
  // Empty lines around the text say nothing on the air.
  while (lines.size() > text_start && lines.back().empty()) lines.pop_back();
  std::size_t first_text = text_start;
  while (first_text < lines.size() && lines[first_text].empty()) ++first_text;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(text_start),
              lines.begin() + static_cast<std::ptrdiff_t>(first_text));
  if (!mail.attachments.empty() && lines.size() > text_start) lines.emplace_back();
  for (const MailAttachment& a : mail.attachments) {
    fit::text_lines(fit::to_cp437(fit::attachment_line(a.name, a.type, a.size)), keep);
  }

  std::string bid;
  if (!mail.message_id.empty()) {
    bid = fit::bid_of_message_id(mail.message_id);
  } else {
    // Mails without an identifier often share their Date, From and Subject: their bodies
    // tell them apart. The fields that each delivery adds (Received: ...) take no part.
    fit::BidHash hash;
    hash.add("Mail ");
    hash.add(mail.header_key);
    hash.add(mail.body);
    bid = hash.bid();
  }
  out_->write_line(fit::send_line(mail.to_address, mail.from_address, gateway_call_, bid));
  for (const std::string& line : lines) out_->write_line(line);
  out_->write_line("/EX");
  ++converted_;
}
