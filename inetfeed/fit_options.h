// The options of the --fit form: --fit itself and the gateway's call.
#pragma once

#include <string>

#include "fit_rules.h"

struct FitOptions {
  bool fit = false;
  std::string call{fit::kDefaultCall};
  /// For a usage error: what is wrong, without the tool's name in front; else empty.
  std::string error;
};

/// Takes --fit, --call CALL and --call=CALL out of the arguments behind the program name
/// (argv[1] to argv[argc - 1]), leaving every other argument, in its order, for the shared
/// reading: none behind "--", and no value of --drive-c. A call is 1 to 6 letters and digits,
/// as the mail box takes a sender, and is put in capitals; --call needs --fit.
FitOptions take_fit_options(int& argc, char** argv);

/// The same, ending the tool with a usage error (status 2) when the options are refused.
FitOptions read_fit_options(int& argc, char** argv);
