// One Internet mail read with GMime: its addresses, decoded subject, date, identifier, its
// readable text and the attachments it names, all text in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MailAttachment {
  std::string name;  ///< the file name it gives, decoded; may be empty
  std::string type;  ///< "application/pdf"
  std::uint64_t size = 0;  ///< bytes once its transfer encoding is undone
};

struct MailContent {
  std::string to_address;    ///< the first address of To:, else of Cc:; may be empty
  std::string from_address;  ///< the first address of From:; may be empty
  std::string from;          ///< From: as a person reads it: "Piet de Vries <pa3xyz@host>"
  std::string subject;
  std::string date;          ///< the Date: header, its blanks made single
  std::string message_id;    ///< without "<" and ">"; empty when the mail has none
  std::string return_path;   ///< the envelope sender that delivery wrote down, without "<>"
  std::vector<std::string> authentication_results;  ///< every such field, unfolded
  std::string header_key;    ///< From, To, Cc, Date and Subject as written, and
  std::string_view body;     ///< the bytes behind the header (within those read): what tells
                             ///< apart mails without a Message-ID
  std::string text;          ///< the plain text (else the HTML made text), LF line ends
  std::vector<MailAttachment> attachments;
};

/// Reads the mail's bytes. False, with the reason, for bytes that are no mail: no header.
bool read_mail(std::string_view bytes, MailContent& mail, std::string& reason);
