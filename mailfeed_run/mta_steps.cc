// The mail server's form: inetfeed's arguments, and the statuses its steps give a mail.
#include "mta_steps.h"

#include "text.h"

// Plain decisions without a system call: settings and ends go in, and a fault, an argument list, a
// status or a log line comes out. The settings are checked first, then inetfeed's arguments are
// built, and later the tool's end and the delivery's end are each mapped to a status. An end that
// is neither a success nor a listed refusal becomes 75, so the server keeps the mail for another
// try.
std::string mta_settings_fault(const Settings& settings) {
  if (settings.tool != "inetfeed" || !settings.fit || settings.domain.empty()) {
    return "mail from a mail server needs TOOL=inetfeed, FIT=yes and DOMAIN=";
  }
  return {};
}

std::vector<std::string> mta_tool_arguments(const Settings& settings, std::string_view sender,
                                            const std::vector<std::string>& recipients) {
  std::vector<std::string> out = tool_arguments(settings);
  // tool_arguments ends "-- INPUT": the envelope goes in front of it, the mail behind it.
  out.resize(out.size() - 2);
  out.push_back("--sender");
  out.emplace_back(sender);
  for (const std::string& recipient : recipients) {
    out.push_back("--recipient");
    out.push_back(recipient);
  }
  out.push_back("--");
  out.emplace_back(kMailInput);
  return out;
}

// The signal is tested first, because the code then holds a signal number: {true, 0} would
// otherwise read as delivered.
int mta_tool_status(ChildEnd end) {
  if (end.signalled) return kMtaTryAgain;
  switch (end.code) {
    case kMtaDelivered:
    case kMtaBadMail:
    case kMtaUnknownRecipient:
    case kMtaNotAllowed:
      return end.code;
    default:
      return kMtaTryAgain;
  }
}

int mta_delivery_status(DeliverEnd end) {
  switch (end) {
    case DeliverEnd::delivered:
    case DeliverEnd::delivered_not_archived:
      return kMtaDelivered;
    case DeliverEnd::refused:
      return kMtaBadMail;
    case DeliverEnd::not_now:
    case DeliverEnd::killed:
      return kMtaTryAgain;
  }
  // Reached by a value outside the enumerators; it too is tried again.
  return kMtaTryAgain;
}

std::string mta_log_line(std::string_view stamp, std::string_view sender,
                         const std::vector<std::string>& recipients, int status,
                         std::string_view what) {
  std::string line(stamp);
  line += " from <" + printable(sender) + "> to";
  // printable() writes out control bytes, ESC as \x1B, so an address cannot break the line in two.
  for (const std::string& recipient : recipients) line += " <" + printable(recipient) + ">";
  line += ": " + std::to_string(status) + " " + std::string(what);
  return line;
}
