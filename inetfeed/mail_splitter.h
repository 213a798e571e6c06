// The mails of an input fed as bytes: an mbox file parted at its "From " lines, or a file of
// one mail. Holds one mail at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

/// One mail as it stood in the input, with LF line ends.
struct SplitMail {
  std::string_view bytes;
  long long number = 0;  ///< 1 for the input's first mail
  long long line = 0;    ///< the input line it begins at: its "From " line, or its first line
};

/// Parts the input into mails as its bytes come. An input whose first line that is not empty
/// begins "From " is an mbox file: a line that begins "From " at the start or behind an empty
/// line begins the next mail and is not part of it, the empty line in front of it goes with
/// it, and a line ">From ", ">>From " ... loses one ">". Any other input is one mail. A CR in
/// front of an LF goes with the line end.
class MailSplitter {
 public:
  explicit MailSplitter(std::function<void(const SplitMail&)> out) : out_(std::move(out)) {}

  void add(std::string_view bytes);
  /// The end of the input: the last mail goes out.
  void finish();

  long long lines_read() const { return lines_; }

 private:
  void take_line(std::string_view line);
  void send();

  std::function<void(const SplitMail&)> out_;
  enum class Form { undecided, mbox, one_mail } form_ = Form::undecided;
  std::string partial_;         // a line whose end has not come yet
  std::string mail_;            // the lines of the mail so far
  bool mail_open_ = false;
  bool last_line_empty_ = true;  // the input's start counts as behind an empty line
  bool ends_in_empty_line_ = false;  // mail_ ends with the empty line kept back
  long long lines_ = 0;
  long long number_ = 0;
  long long mail_line_ = 0;
};
