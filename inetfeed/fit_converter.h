// The --fit form's conversion: the mails of an input fed as bytes, each written as one message
// the mail box takes as it stands, or skipped when it is no mail.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "conversion_output.h"
#include "fit_rules.h"
#include "mail_splitter.h"

/// A mail that was not converted, and why.
struct SkippedMail {
  long long number = 0;  ///< the mail's number in the input, from 1
  long long line = 0;    ///< the input line it begins at
  std::string reason;
};

class FitConverter {
 public:
  /// `gateway_call` is the sender of a mail whose own address is no call; `max_text` the
  /// bytes of a mail's text sent at most.
  FitConverter(ConversionOutput& out, std::string gateway_call,
               std::function<void(const SkippedMail&)> skipped,
               std::size_t max_text = fit::kDefaultMaxText);

  /// The next bytes of the input, in any pieces.
  void add(std::string_view bytes) { splitter_.add(bytes); }
  /// The end of the input.
  void finish() { splitter_.finish(); }

  long long converted() const { return converted_; }
  long long skipped() const { return skipped_; }
  long long lines_read() const { return splitter_.lines_read(); }

 private:
  void convert(const SplitMail& mail);

  ConversionOutput* out_;
  std::string gateway_call_;
  std::size_t max_text_;
  std::function<void(const SkippedMail&)> on_skip_;
  MailSplitter splitter_;
  long long converted_ = 0;
  long long skipped_ = 0;
};
