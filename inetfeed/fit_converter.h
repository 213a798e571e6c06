// The --fit form's conversion: the mails of an input fed as bytes, each written as one message
// the mail box takes as it stands, or skipped when it is no mail.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "addressing.h"
#include "conversion_output.h"
#include "mail_splitter.h"

/// A mail that was not converted, and why.
struct SkippedMail {
  long long number = 0;  ///< the mail's number in the input, from 1
  long long line = 0;    ///< the input line it begins at
  std::string reason;
  int status = 0;        ///< with the gateway's addressing: its sysexits.h status
};

/// The gateway's addressing for the converter: its rules and, for one mail a mail server hands
/// over, the envelope. Without an envelope a mail's recipient is the first address of its To:
/// (else Cc:) and its envelope sender the Return-Path: that delivery wrote.
struct FitAddressing {
  fit::Addressing rules;
  bool has_envelope = false;
  std::string sender;
  std::vector<std::string> recipients;
};

class FitConverter {
 public:
  /// `gateway_call` is the sender of a mail whose own address is no call. With `addressing`
  /// (kept by the caller) mail is addressed by the gateway's rules instead, and a mail whose
  /// recipients are not all known, or whose sender may not send what it asks, is skipped.
  FitConverter(ConversionOutput& out, std::string gateway_call,
               std::function<void(const SkippedMail&)> skipped,
               const FitAddressing* addressing = nullptr);

  /// The next bytes of the input, in any pieces.
  void add(std::string_view bytes) { splitter_.add(bytes); }
  /// The end of the input.
  void finish() { splitter_.finish(); }

  long long converted() const { return converted_; }
  long long skipped() const { return skipped_; }
  long long lines_read() const { return splitter_.lines_read(); }
  /// The sysexits.h status of the first mail skipped with the gateway's addressing, else 0.
  int first_refusal() const { return first_refusal_; }

 private:
  void convert(const SplitMail& mail);
  void skip(const SplitMail& mail, std::string reason, int status);

  ConversionOutput* out_;
  std::string gateway_call_;
  std::function<void(const SkippedMail&)> on_skip_;
  const FitAddressing* addressing_;
  MailSplitter splitter_;
  int first_refusal_ = 0;
  long long converted_ = 0;
  long long skipped_ = 0;
};
