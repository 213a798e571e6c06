// The plain reading against the golden cases: for every case that types the name of its one
// input file and ends the way the reading can tell (a normal end, a rejected settings file, or
// a stop of the conversion itself), the import file the reading gives is the one expected.
#include "reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The cases compared, so that a change of the golden folders cannot leave none.
struct Checked {
  int cases = 0;
};

// The case's input file, when the keys type its name and nothing else sets up the run.
bool plain_case(const fs::path& dir, fs::path& input) {
  if (fs::exists(dir / "args") || fs::exists(dir / "make") || fs::exists(dir / "environment")) {
    return false;
  }
  std::string keys = read_file(dir / "keys");
  if (keys.empty() || keys.back() != '\r') return false;
  keys.pop_back();
  input = dir / "files" / keys;
  return keys.find('/') == std::string::npos && fs::is_regular_file(input);
}

int want_status(const fs::path& dir) {
  return fs::exists(dir / "status") ? std::stoi(read_file(dir / "status")) : 0;
}

// Compares the reading's import file with the expected one, when the case ends in a way the
// reading knows.
void check_run(const fs::path& dir, const reference::Run& run, const fs::path& import_file,
               Checked& checked) {
  const int status = want_status(dir);
  if (!(status == 0 || (status == 255 && run.stop != 0))) return;
  if (!fs::exists(import_file)) return;
  SCOPED_TRACE(dir.string());
  EXPECT_EQ(status == 0, run.stop == 0);
  EXPECT_EQ(joined(run.written), read_file(import_file));
  ++checked.cases;
}

std::vector<fs::path> cases_of(const char* tool) {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(fs::path(GOLDEN_DIR) / tool)) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  return dirs;
}

}  // namespace

TEST(Reference, GoldenCasesOfOrifeed1) {
  Checked checked;
  for (const fs::path& dir : cases_of("orifeed1")) {
    fs::path input;
    if (!plain_case(dir, input)) continue;
    check_run(dir, reference::orifeed1(read_file(input)), dir / "expected" / "mail.in", checked);
  }
  EXPECT_GE(checked.cases, 6);
}

TEST(Reference, GoldenCasesOfInetfeed) {
  Checked checked;
  for (const fs::path& dir : cases_of("inetfeed")) {
    fs::path input;
    if (!plain_case(dir, input)) continue;
    check_run(dir, reference::inetfeed(read_file(input)),
              dir / "expected" / "drive_c" / "MAIL" / "mail.in", checked);
  }
  EXPECT_GE(checked.cases, 10);
}

TEST(Reference, GoldenCasesOfMirfeed1) {
  Checked checked;
  int rejected = 0;
  for (const fs::path& dir : cases_of("mirfeed1")) {
    fs::path input;
    if (!plain_case(dir, input) || !fs::exists(dir / "files" / "MIRFEED.CFG")) continue;
    SCOPED_TRACE(dir.string());
    const reference::Settings settings =
        reference::mirfeed1_settings(read_file(dir / "files" / "MIRFEED.CFG"));
    using Outcome = reference::Settings::Outcome;
    if (settings.outcome == Outcome::syntax_rejected ||
        settings.outcome == Outcome::too_many_rejected) {
      EXPECT_EQ(want_status(dir), 1);
      ++rejected;
      continue;
    }
    if (settings.outcome == Outcome::stopped) {
      EXPECT_EQ(want_status(dir), 255);
      continue;
    }
    check_run(dir, reference::mirfeed1(settings, read_file(input)),
              dir / "expected" / settings.output_path, checked);
  }
  EXPECT_GE(checked.cases, 12);
  EXPECT_GE(rejected, 3);
}
