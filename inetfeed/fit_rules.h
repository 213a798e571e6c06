// The rules of the --fit form that make a mail's parts into lines the mail box takes as written:
// the send line, the BID, the title, the text lines and the 8-bit text. They work on bytes and
// know nothing of MIME.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "import_check.h"

namespace fit {

/// The route behind the addressee's "@", as the default form writes it.
inline constexpr std::string_view kRoute = "ZOPRAK";
/// The sender of a mail whose own address is no call, unless --call names another.
inline constexpr std::string_view kDefaultCall = "INET";
/// The bytes of a title the mail box keeps.
inline constexpr std::size_t kTitleMax = limit_of(Field::title);
/// The mail box reads a file in pieces of this many bytes; each piece is judged on its own.
inline constexpr std::size_t kPiece = limit_of(Field::piece);
/// The title of a mail whose subject is empty or missing.
inline constexpr std::string_view kNoSubject = "(no subject)";

/// The part of an address in front of its last "@" (the whole address when it has none).
std::string_view local_part(std::string_view address);

/// The text in capitals when it is a call, 1 to 6 ASCII letters and digits; else empty.
std::string call_of(std::string_view text);

/// The send line of a mail: the addressee is the call of the first address, else "ALL"; "SP"
/// (private) when it holds a digit, a call sign of one person, else "SB"; the route; the
/// sender's call, or `gateway_call` when the sender's address is no call; the BID.
std::string send_line(std::string_view to_address, std::string_view from_address,
                      std::string_view gateway_call, std::string_view bid);

/// Makes a BID of 12 capitals and digits from the bytes added: the same bytes give the same
/// BID on every run and every machine.
class BidHash {
 public:
  void add(std::string_view bytes);
  std::string bid() const;

 private:
  std::uint64_t state_ = 0xcbf29ce484222325u;
};

/// The BID of a mail with a Message-ID: the identifier as the header gives it.
std::string bid_of_message_id(std::string_view message_id);

/// UTF-8 text as the mail box's users read it: code page 437, every character that has a glyph
/// there as its byte, and a readable stand-in for one that has none: its letter without the
/// accent, a quote, a dash, "EUR", a superscript or subscript digit as the digit, a crossed-out
/// sign as a form that keeps its meaning ("/=" for "≠", "!<" for "≮"), a word of another script
/// in Latin letters ("Privet" for "Привет", unless code page 437 has all its letters), else "?".
/// Tabs and LFs are kept; every other control character, CR and NUL among them, is dropped.
/// Bytes that are no UTF-8 count as "?".
std::string to_cp437(std::string_view utf8);

/// The title line from the subject in code page 437: blanks and control bytes at both ends
/// removed, inner control bytes made blanks, cut to 60 bytes; "(no subject)" when nothing
/// is left.
std::string title_of(std::string_view subject);

/// One line of the text as the mail box keeps it: NUL, Ctrl-Z and CR removed, and a blank put
/// in front of every "/EX" (in any letter case) that would begin one of the mail box's 79-byte
/// pieces, so that no piece ends the message early, and a blank in front of a line that begins
/// as a send line does; no byte is lost.
std::string text_line(std::string_view line);

/// Every line of the text (parted at LF) through text_line, to `out`.
void text_lines(std::string_view text, const std::function<void(std::string_view)>& out);

/// Text sent as format=flowed made the lines a client shows: a line ending in a blank is joined
/// with the next of the same quote depth (`delete_space`: without that blank, for delsp=yes),
/// the blank put in front of a line that begins with a blank, ">" or "From " taken away, and a
/// quoted line shown behind its marks and one blank ("> > text" as ">> text"). The signature
/// line "-- " is never joined. LF line ends.
std::string unflowed(std::string_view text, bool delete_space);

/// The converted text of a mail of `max` bytes at most (LFs counted): cut behind the last whole
/// line that fits, or inside a first line longer than that, with a last line that says how
/// many bytes were not sent. Empty lines at its end are no text.
std::string cut_text(std::string_view text, std::size_t max);

/// The text a mail sends by default, in bytes of code page 437.
inline constexpr std::size_t kDefaultMaxText = 16 * 1024;

/// The line that names an attachment instead of its bytes.
std::string attachment_line(std::string_view name, std::string_view type, std::uint64_t size);

/// The first line of the text: who sent the mail, and when.
std::string origin_line(std::string_view from, std::string_view date);

}  // namespace fit
