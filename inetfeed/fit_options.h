// The options of the --fit form: --fit itself, the gateway's call, and its addressing.
#pragma once

#include <string>

#include "addressing.h"
#include "command_line.h"
#include "fit_rules.h"

/// For INETFEED's table of options.
inline constexpr Option kFitOptions[] = {
    {"fit", 0, {}, "Internet mail (mbox, one mail, -): each mail one message"},
    {"call", 0, "CALL", "with --fit: the sender of mail from no call (INET)"},
    // The gateway's addressing: --help names --domain alone, and man inetfeed the rest.
    {"domain", 0, "DOMAIN", "with --fit: mail addressed as a gateway's (man inetfeed)"},
    {"senders", 0, "FILE", {}},
    {"bulletins", 0, "GROUPS", {}},
    {"authserv-id", 0, "ID", {}},
    {"sender", 0, "ADDRESS", {}},
    {"recipient", 0, "ADDRESS", {}},
};

/// What is wrong with the --fit options, empty when nothing is: a call or a bulletin group is
/// 1 to 6 letters and digits, as the mail box takes a sender; a domain is a word without "@";
/// the addressing options need --domain, and all of them --fit.
std::string check_fit_options(const CommandLine& command);

/// The gateway's call that the command line gives, in capitals: the last --call, else INET.
std::string gateway_call(const CommandLine& command);

/// Whether the command line asks for the gateway's addressing (--domain).
bool addresses_mail(const CommandLine& command);

/// The addressing the options give, all but the senders file, which the run reads.
fit::Addressing addressing_of(const CommandLine& command);
