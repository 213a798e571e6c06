// The outbound feed's decisions: the messages of the mail box's forward file, each one's Internet
// mail or the note back to its sender, the record of hand-overs and the run's line. Nothing here
// calls the operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One message of the forward file as the mail box writes it for a partner: its send line
/// ("SP TO @ INET < FROM $BID"), the title, the "R:" lines, an empty line, "From: CALL@BBS.HROUTE",
/// "To  : TO@INET", an empty line, the user's text and "/EX", every line ending in CR LF.
struct ForwardMessage {
  std::string bytes;       ///< the message as it stands in the file, send line to "/EX" line
  std::string send_line;   ///< without its line end
  std::string to, from, bid;  ///< the send line's fields as the mail box reads them (capitals)
  std::string title;
  std::vector<std::string> routes;  ///< the "R:" lines, in the order written
  std::string from_line;   ///< the value of the "From:" line, "X0ABC@X0BBS.LOC.TEST"; may be empty
  std::vector<std::string> text;    ///< the user's lines, without line ends
  bool unfinished = false; ///< the file ends inside it: no "/EX"
};

/// The messages of a forward file, read with the import check's reading; text between messages
/// is passed over, as the mail box would.
std::vector<ForwardMessage> forward_messages(std::string_view file);

/// True when `address` is one Internet address (local@domain, the domain with a dot and a last
/// part of letters), the only form handed to the mail system: no blanks, no control bytes, no
/// quoting, no leading "-".
bool is_internet_address(std::string_view address);

/// One message as the Internet mail handed to the mail system.
struct OutboundMail {
  std::string recipient;        ///< the envelope's and the To: header's address
  std::string sender;           ///< the envelope sender, "x0abc%x0bbs@DOMAIN"
  std::string message_id;       ///< "<BID@DOMAIN>", the same at every hand-over of the message
  std::string bytes;            ///< header and body, LF line ends (as sendmail takes them)
};

/// The mail for `message`, or the reason it cannot be sent (in `why`). The address is the
/// first line of the user's text when it reads "To: ADDRESS" (that line, and an empty line
/// right behind it, are left out of the mail), else the title when it is one address (the
/// subject is then "(no subject)"). `fallback` is the Date: when the message has no readable
/// "R:" line. `domain` is the gateway's mail domain.
std::optional<OutboundMail> outbound_mail(const ForwardMessage& message, std::string_view domain,
                                          std::chrono::system_clock::time_point fallback,
                                          std::string& why);

/// The Message-ID a message is handed over with, whether or not it has an address.
std::string message_id_of(const ForwardMessage& message, std::string_view domain);

/// The date of an "R:" line ("R:270101/2054Z ..."), as an RFC 5322 date in UTC; empty when the
/// line has no readable time.
std::string route_date(std::string_view route_line);
/// A time as an RFC 5322 date in UTC: "Fri, 01 Jan 2027 20:54:00 +0000".
std::string mail_date(std::chrono::system_clock::time_point when);

/// The text of code page 437 bytes in UTF-8; a tab stays a tab, other control bytes become
/// their glyphs.
std::string utf8_of_cp437(std::string_view bytes);

/// The body lines in quoted-printable (soft line breaks at 76 characters), LF line ends.
std::string quoted_printable(const std::vector<std::string>& lines);

/// A header value in UTF-8 as it may stand in a header: as it is when plain ASCII, else as
/// encoded words ("=?utf-8?q?...?="), none longer than 75 characters.
std::string header_text(std::string_view utf8);

/// The note back to the sender of a message that was not sent, in the import form: "SP CALL
/// < INET $BID", the title "Not sent: TITLE", the reason and the message's own fields, "/EX".
/// Its BID is made from the message's, so that a note made twice is held once.
std::string note_for(const ForwardMessage& message, std::string_view reason);

/// The sender a note goes back to: the call of the message's "From:" line, else of its send line.
std::string sender_call(const ForwardMessage& message);

/// What the record of hand-overs says of a Message-ID. The record is written a line at a time,
/// "handing ID" before the mail system is started, "sent ID" once it took the mail, "noted ID"
/// once the note back is in the import file, so that a run stopped at any moment is followed
/// by one that hands over again only a mail whose hand-over was cut short.
enum class Handed { no, handing, sent, noted };
std::map<std::string, Handed, std::less<>> read_record(std::string_view record);
std::string record_line(Handed state, std::string_view message_id);

/// How the mail system's exit status counts: taken, refused for good (a note goes back) or not
/// now (the message is kept for the next run).
enum class Taken { yes, refused, later };
Taken taken_by_status(int status);

/// What a run did, for its one line.
struct RunCount {
  long long handed = 0, noted = 0, kept = 0, before = 0;
  std::string kept_why;  ///< the first reason a message was kept
};
std::string run_line(const RunCount& count);
