// How the gateway addresses Internet mail, as packet gateways do: which recipients of its mail
// domains the mail box takes and as what, and which call an Internet sender may speak as.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fit {

/// The exit statuses of one mail from a mail server, as sysexits.h numbers them, so that the
/// server bounces the mail with the reason or tries it again.
inline constexpr int kUnknownRecipientStatus = 67;  ///< EX_NOUSER: no such addressee here
inline constexpr int kBadMailStatus = 65;           ///< EX_DATAERR: no mail to convert
inline constexpr int kTryAgainStatus = 75;          ///< EX_TEMPFAIL: a passing trouble
inline constexpr int kNotAllowedStatus = 77;        ///< EX_NOPERM: the sender may not do this

/// What decides a mail's addressing.
struct Addressing {
  std::vector<std::string> domains;            ///< the gateway's mail domains, in lower case
  std::vector<std::string> bulletins;          ///< addressees that make a bulletin, in capitals
  std::map<std::string, std::string> senders;  ///< address in lower case -> its call
  std::string authserv_id;   ///< the site's own Authentication-Results; empty: none are read
  std::string gateway_call;  ///< the sender of everyone not allowed a call of their own
};

/// Whom the mail box sends a message to: a person's call, or a bulletin's group, and the route
/// behind the "@" (empty: the mail box routes a private message by its own white pages, and a
/// bulletin stays on this mail box).
struct Addressee {
  bool bulletin = false;
  std::string to;     ///< in capitals, at most 6 bytes
  std::string route;  ///< in capitals: "PI8HGL.#NBO.NLD.EU", or empty
};

/// One envelope recipient read: its addressee, or why the mail box has none such.
struct RecipientReading {
  bool known = false;
  Addressee addressee;
  std::string reason;  ///< when not known
};

/// True for a call sign as a person has one: 1 to 6 ASCII letters and digits, at least one of
/// each.
bool is_call_sign(std::string_view text);

/// Reads a recipient: CALL@DOMAIN is a private message to CALL; CALL%ROUTE@DOMAIN one to CALL
/// at the mail box (or hierarchical route) ROUTE; GROUP@DOMAIN and GROUP%ROUTE@DOMAIN, for a
/// GROUP in the bulletins, a bulletin. Letter case does not count. Any other local part, a
/// domain not the gateway's, or a part longer than the mail box takes is no known recipient;
/// nothing is cut to fit.
RecipientReading read_recipient(std::string_view recipient, const Addressing& rules);

/// True when an Authentication-Results field (its value, unfolded) comes from `authserv_id`
/// and says that DKIM passed for the address's domain or SPF passed for the address.
bool authenticates(std::string_view field, std::string_view authserv_id, std::string_view address);

/// The call the mail's sender speaks as, or empty for none of its own: the call the senders
/// list gives for the envelope sender, when the From: address is the same and, where the site
/// names its authserv-id, one of its Authentication-Results fields authenticates the address.
/// A field from any other authserv-id counts for nothing.
std::string sender_call(std::string_view envelope_sender, std::string_view from_address,
                        const std::vector<std::string>& authentication_results,
                        const Addressing& rules);

/// The addressing of one mail to all its recipients: a message for each, or none.
struct MailAddressing {
  int status = 0;  ///< 0, kUnknownRecipientStatus or kNotAllowedStatus
  std::string reason;
  std::vector<Addressee> addressees;
  std::string from_call;  ///< the sender's own call, else the gateway's
};

/// Every recipient must be known, and a bulletin needs a sender with a call of its own; the
/// first recipient refused decides the status and the reason.
MailAddressing address_mail(const std::vector<std::string>& recipients,
                            std::string_view envelope_sender, std::string_view from_address,
                            const std::vector<std::string>& authentication_results,
                            const Addressing& rules);

/// The send line of one addressee: "SP PA0ABC <PA3XYZ $BID", "SB ALL@NLD <PA3XYZ $BID".
std::string addressed_send_line(const Addressee& to, std::string_view from_call,
                                std::string_view bid);

/// The words of a list given as one value: parted at blanks and commas, empty ones dropped.
std::vector<std::string> list_words(std::string_view text);

/// Reads a senders file: lines "ADDRESS CALL", blank lines and lines that begin "#" passed
/// over. Gives what is wrong ("line 3: ..."), empty when nothing is.
std::string read_senders(std::string_view text, std::map<std::string, std::string>& senders);

}  // namespace fit
