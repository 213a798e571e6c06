// An outbound feed's run under mailfeed-run: the settings handed to the outbound run, its line.
#pragma once

#include <string>

#include "settings.h"

/// Runs the outbound feed `feed` (its settings name FORWARD=) with `workdir` as its working
/// folder and the mailfeed-deliver of `bin`; says its one line and gives the exit status.
int run_outbound_feed(const std::string& feed, const Settings& settings, const std::string& workdir,
                      const std::string& bin);
