// A second, plain reading of Internet mail, for the fuzz target of inetfeed --fit: the mails of
// an input, and of a mail in the simple forms a reader can take apart by hand (a plain text in
// ASCII, a plain text beside its HTML, a plain text with files attached) what any converter
// must show of it. What it cannot tell for sure it says it does not know. Nothing of the
// tool's own code or of a MIME library is used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reference {

/// The mails of an input, each without its "From " line, LF line ends: an input whose first
/// line that is not empty begins "From " is an mbox file, parted at every "From " line at its
/// start or behind an empty line (which goes with the "From " line), a ">From " line losing
/// one ">"; any other input that holds a line that is not empty is one mail.
std::vector<std::string> mails_of(std::string_view input);

struct PlainMail {
  enum class Id { none, simple, unknown };
  Id id = Id::unknown;     ///< none: no Message-ID field at all
  std::string message_id;  ///< for a simple one: between its "<" and ">"
  bool text_known = false;
  /// The lines of the text the mail is read for, less the empty ones, in order.
  std::vector<std::string> text_lines;
  bool attachments_known = false;
  std::vector<std::string> attachment_names;  ///< the files attached, by name
};

/// What the plain reading can tell of one mail.
PlainMail plain_mail(std::string_view mail);

}  // namespace reference
