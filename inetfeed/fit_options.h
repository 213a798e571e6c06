// The options of the --fit form: --fit itself and the gateway's call.
#pragma once

#include <string>

#include "command_line.h"
#include "fit_rules.h"

/// For INETFEED's table of options.
inline constexpr Option kFitOptions[] = {
    {"fit", 0, {}, "Internet mail (mbox, one mail, -): each mail one message"},
    {"call", 0, "CALL", "with --fit: the sender of mail from no call (INET)"},
};

/// What is wrong with --fit and --call, empty when nothing is: a call is 1 to 6 letters and
/// digits, as the mail box takes a sender, and --call needs --fit.
std::string check_fit_options(const CommandLine& command);

/// The gateway's call that the command line gives, in capitals: the last --call, else INET.
std::string gateway_call(const CommandLine& command);
