// Small import files, one for each edge of the mail box's rules, with what it does to each
// message: the table that the check's tests and the trial against the real mail box share.
#pragma once

#include <string>
#include <vector>

#include "import_check.h"

struct RuleCase {
  std::string name;                ///< also the file name of the case, less ".in"
  std::string bytes;               ///< the import file
  std::vector<Outcome> outcomes;   ///< what the mail box does with each message, in order
};

/// Every case, in a fixed order.
const std::vector<RuleCase>& rule_cases();
