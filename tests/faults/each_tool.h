// What the fault tests of every tool share: the tools as this build made them, inputs made
// from a seed, the run of an input that meets no fault, and a test for each tool.
#pragma once

#include <gtest/gtest.h>

#include "mail_maker.h"
#include "binary_runs.h"

namespace faults {

inline const Tool* find_tool(const std::string& name) {
  static const std::vector<Tool> all = tools();
  for (const Tool& tool : all) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

inline MadeInput make_input(const Tool& tool, unsigned seed) {
  MailMaker maker(seed);
  return tool.name == "inetfeed" ? maker.mail_file() : maker.export_file();
}

struct Reference {
  Ended ended;
  std::string output;
};

// The run of an input that meets no fault.
inline Reference reference_run(const Tool& tool, std::string_view input) {
  Folder folder("faults_reference");
  tool.prepare(folder.path(), input);
  Reference reference;
  reference.ended = run(tool, folder.path());
  reference.output = contents(tool.output_in(folder.path()));
  return reference;
}

class EachTool : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    tool_ = find_tool(GetParam());
    if (tool_ == nullptr) GTEST_SKIP() << GetParam() << " is not built here";
  }
  const Tool& tool() const { return *tool_; }

 private:
  const Tool* tool_ = nullptr;
};

inline std::string tool_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace faults
