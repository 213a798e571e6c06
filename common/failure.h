// The failure stop and the break stop: the report, then the run's end.
#pragma once

#include <string_view>

#include "diagnostic.h"
#include "errors.h"
#include "run_end.h"

/// The input that a failure without a file operation names; the channels hand theirs over
/// when the first one opens. False when no input is open.
using InputPlaceSource = bool (*)(InputPlace& place);
void set_input_place_source(InputPlaceSource source);

/// Writes the report, closes every channel, waits for a key on a terminal, writes the line
/// of this failure on standard error (from `context`, which the caller hands along), exits 255.
[[noreturn]] void failure_stop(Error error, Site site = Site::current(),
                               const FailureContext& context = {});

/// The exit status of the break stop.
inline constexpr int kBreakStatus = 130;

/// Ctrl+C at the prompt: "*Break*" at the cursor, every channel closed, the wait for a key on
/// a terminal, exit 130.
[[noreturn]] void break_stop();
