// The --fit form's run on the channels: the input read as bytes, the import file written.
#pragma once

#include "command_line.h"
#include "conversion_output.h"
#include "fit_options.h"
#include "text.h"

/// Converts the input named (standard input for "-") into the import file through `out`, which
/// writes to the import channel and shows the counter; one line on standard error for every
/// mail skipped. Ends the tool: status 0 when every mail was converted, 3 when one was skipped.
[[noreturn]] void run_fit(const CommandLine& command, const FitOptions& options,
                          const Text& input_name, ConversionOutput& out);
