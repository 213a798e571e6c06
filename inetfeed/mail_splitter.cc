// Parting an mbox stream into mails.
#include "mail_splitter.h"

namespace {

bool is_from_line(std::string_view line) { return line.starts_with("From "); }

// ">From ", ">>From " ...: a "From " line of a text, quoted by the program that wrote the file.
bool is_quoted_from_line(std::string_view line) {
  const std::size_t quotes = line.find_first_not_of('>');
  return quotes != 0 && quotes != std::string_view::npos && is_from_line(line.substr(quotes));
}

}  // namespace

void MailSplitter::add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      take_line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      take_line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void MailSplitter::finish() {
  if (!partial_.empty()) {
    take_line(partial_);
    partial_.clear();
  }
  if (mail_open_) send();
}

void MailSplitter::take_line(std::string_view line) {
  ++lines_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (form_ == Form::undecided) {
    if (line.empty()) return;
    form_ = is_from_line(line) ? Form::mbox : Form::one_mail;
  }
  if (form_ == Form::mbox && last_line_empty_ && is_from_line(line)) {
    if (mail_open_) send();
    mail_open_ = true;
    mail_line_ = lines_;
    last_line_empty_ = false;
    return;
  }
  if (!mail_open_) {
    mail_open_ = true;
    mail_line_ = lines_;
  }
  last_line_empty_ = line.empty();
  // An empty line is kept back until the next line shows whether it parts two mails.
  if (ends_in_empty_line_) {
    mail_ += '\n';
    ends_in_empty_line_ = false;
  }
  if (line.empty() && form_ == Form::mbox) {
    ends_in_empty_line_ = true;
    return;
  }
  if (form_ == Form::mbox && is_quoted_from_line(line)) line.remove_prefix(1);
  mail_.append(line);
  mail_ += '\n';
}

void MailSplitter::send() {
  ++number_;
  out_(SplitMail{mail_, number_, mail_line_});
  mail_.clear();
  mail_open_ = false;
  ends_in_empty_line_ = false;
}
