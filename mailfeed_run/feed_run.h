// One run of a feed, in the order it happens: the exports of earlier runs taken up, the export
// taken, converted, checked, delivered and archived, one line on standard output for each.
#pragma once

#include <string>

#include "settings.h"

/// What a run is given, all checked before: the feed, its settings, its working folder, the
/// folder of the tools, mirfeed1's settings file's bytes and the name of the tool's batch.
struct RunPlan {
  std::string feed;
  Settings settings;
  std::string workdir;
  std::string bin;
  std::string mirfeed_cfg;
  std::string batch_name;
};

/// Runs the feed under its lock; the exit status.
int run_feed(const RunPlan& plan);
