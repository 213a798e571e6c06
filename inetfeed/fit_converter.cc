// One mail at a time: read with GMime, then written by the rules.
#include "fit_converter.h"

#include <vector>

#include "fit_mail.h"
#include "fit_rules.h"

FitConverter::FitConverter(ConversionOutput& out, std::string gateway_call,
                           std::function<void(const SkippedMail&)> skipped,
                           const FitAddressing* addressing)
    : out_(&out),
      gateway_call_(std::move(gateway_call)),
      on_skip_(std::move(skipped)),
      addressing_(addressing),
      splitter_([this](const SplitMail& mail) { convert(mail); }) {}

void FitConverter::skip(const SplitMail& mail, std::string reason, int status) {
  ++skipped_;
  if (addressing_ != nullptr && first_refusal_ == 0) first_refusal_ = status;
  on_skip_(SkippedMail{mail.number, mail.line, std::move(reason), status});
}

void FitConverter::convert(const SplitMail& split) {
  // The counter moves once a mail, as it passes from 32767 to -32768 in every tool.
  out_->show_count(static_cast<Int>(static_cast<std::uint16_t>(converted_ + skipped_)));
  MailContent mail;
  std::string reason;
  if (!read_mail(split.bytes, mail, reason)) return skip(split, reason, fit::kBadMailStatus);
  fit::MailAddressing addressed;
  if (addressing_ != nullptr) {
    const bool envelope = addressing_->has_envelope;
    std::vector<std::string> recipients = addressing_->recipients;
    if (!envelope && !mail.to_address.empty()) recipients.push_back(mail.to_address);
    addressed = fit::address_mail(recipients, envelope ? addressing_->sender : mail.return_path,
                                  mail.from_address, mail.authentication_results,
                                  addressing_->rules);
    if (addressed.status != 0) return skip(split, addressed.reason, addressed.status);
  }
  // The message's lines behind its send line.
  std::vector<std::string> lines;
  auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
  lines.push_back(fit::title_of(fit::to_cp437(mail.subject)));
  fit::text_lines(fit::to_cp437(fit::origin_line(mail.from, mail.date)), keep);
  lines.emplace_back();
  const std::size_t text_start = lines.size();
  fit::text_lines(fit::to_cp437(mail.text), keep);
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

  fit::BidHash hash;
  if (!mail.message_id.empty()) {
    hash.add("Message-ID ");
    hash.add(mail.message_id);
  } else {
    // Mails without an identifier often share their Date, From and Subject: their bodies
    // tell them apart. The fields that each delivery adds (Received: ...) take no part.
    hash.add("Mail ");
    hash.add(mail.header_key);
    hash.add(mail.body);
  }
  const auto write_message = [&](const std::string& send_line) {
    out_->write_line(send_line);
    for (const std::string& line : lines) out_->write_line(line);
    out_->write_line("/EX");
    ++converted_;
  };
  if (addressing_ == nullptr) {
    write_message(fit::send_line(mail.to_address, mail.from_address, gateway_call_, hash.bid()));
  } else {
    // One mail to two addressees is two messages, and the mail box takes a BID once: each
    // message's BID holds its addressee. The same mail handed over again keeps its BIDs.
    for (const fit::Addressee& to : addressed.addressees) {
      fit::BidHash own = hash;
      own.add(" to ");
      own.add(to.to);
      own.add("@");
      own.add(to.route);
      write_message(fit::addressed_send_line(to, addressed.from_call, own.bid()));
    }
  }
}
