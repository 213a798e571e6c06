// One mail from a mail server into the mail box: mailfeed-run FEED --sender ADDRESS
// --recipient ADDRESS... with the mail on standard input.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

/// Converts the mail on standard input with inetfeed --fit and the envelope, delivers the
/// messages into the mail box's import file as the feed's runs do (the BID history under its
/// lock, mailfeed-deliver, the archive) and gives the exit status the server acts on; the
/// reason of a refusal is one line on standard error, and every mail one line in the feed's
/// log/mail.log. Many such runs of one feed may go on at once: each has a run folder of its
/// own, and they take turns only at the delivery.
int run_mail_from_server(const std::string& feed, const Settings& settings,
                         const std::string& workdir, const std::string& bin,
                         const std::string& sender, const std::vector<std::string>& recipients);
