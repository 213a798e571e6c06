// The --fit form's run on the channels: the input read as bytes, the import file written.
#pragma once

#include <string>

#include "conversion_output.h"
#include "run.h"
#include "text.h"

/// The exit status of a whole conversion that skipped one mail or more.
inline constexpr int kMailSkippedStatus = 4;

/// Converts the input named (standard input for "-") into the import file through `out`, which
/// writes to the import channel and shows the counter, each mail's text cut to `max_text`
/// bytes; one line on standard error for every mail skipped. Ends the run: status 0 when every
/// mail was converted, 4 when one was skipped.
[[noreturn]] void run_fit(const Run& run, const std::string& gateway_call,
                          std::size_t max_text, const Text& input_name, ConversionOutput& out);
