// The decisions of one mail from a mail server (mailfeed-run FEED --sender --recipient): what
// inetfeed is given, and what each step's end means for the exit status the server acts on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "run_steps.h"
#include "settings.h"

/// The options of the mail server's form.
inline constexpr Option kMtaOptions[] = {
    {"sender", 0, "ADDRESS", "the envelope sender of one mail on standard input"},
    {"recipient", 0, "ADDRESS", "its envelope recipient (again for more)"},
};

/// The exit statuses of the mail server's form, as sysexits.h numbers them.
enum MtaStatus : int {
  kMtaDelivered = 0,
  kMtaBadMail = 65,          ///< EX_DATAERR: no mail, or one the mail box refuses whole
  kMtaUnknownRecipient = 67, ///< EX_NOUSER
  kMtaTryAgain = 75,         ///< EX_TEMPFAIL: nothing delivered; the server tries again
  kMtaNotAllowed = 77,       ///< EX_NOPERM
};

/// The most bytes of one mail taken from standard input.
inline constexpr std::size_t kMostMailBytes = 64u << 20;

/// The name of the mail in its run folder, inetfeed's INPUT.
inline constexpr std::string_view kMailInput = "mail.eml";

/// What is wrong with the feed's settings for mail from a mail server, empty when nothing is.
std::string mta_settings_fault(const Settings& settings);

/// inetfeed's arguments behind its name for one mail: the feed's --fit options and the envelope.
std::vector<std::string> mta_tool_arguments(const Settings& settings, std::string_view sender,
                                            const std::vector<std::string>& recipients);

/// The status that inetfeed's end gives the mail: its own refusals as they are, a failure of
/// the run (a full disk, a setting it refuses, a signal) a passing trouble.
int mta_tool_status(ChildEnd end);

/// The status that mailfeed-deliver's end gives the mail. A batch refused whole is a mail the
/// mail box does not take; the lock not had in time, or a write that failed, is tried again.
int mta_delivery_status(DeliverEnd end);

/// The one line of the feed's mail log for a mail: its envelope and what became of it.
std::string mta_log_line(std::string_view stamp, std::string_view sender,
                         const std::vector<std::string>& recipients, int status,
                         std::string_view what);
