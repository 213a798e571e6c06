// The converters' run: the folder that drive C: stands for.
#include "run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

bool only_srv_is_a_folder(const std::string& path) { return path == "/srv" || path == "/srv/"; }

TEST(Run, DriveCChoice) {
  struct Case {
    std::optional<std::string> option;
    const char* variable;
    std::string_view folder, error;
  } cases[] = {
      {std::nullopt, nullptr, "drive_c", ""},           // the build's folder, as it stands
      {std::nullopt, "", "drive_c", ""},                // an empty variable is no setting
      {std::nullopt, "/srv", "/srv", ""},
      {"/srv/", "/nowhere", "/srv/", ""},                // the option wins; the variable unread
      {"/nowhere", "/srv", "/nowhere", "--drive-c: '/nowhere' is not an existing folder"},
      {"srv", nullptr, "srv", "--drive-c: 'srv' is not an absolute path"},
      {"", nullptr, "", "--drive-c: '' is not an absolute path"},
      {std::nullopt, "srv", "srv", "MAILFEED_DRIVE_C: 'srv' is not an absolute path"},
      {std::nullopt, "/no", "/no", "MAILFEED_DRIVE_C: '/no' is not an existing folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.value_or("(no option)") + " " + (c.variable ? c.variable : "(unset)"));
    const DriveChoice choice = choose_drive_c(c.option, c.variable, "drive_c", only_srv_is_a_folder);
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.error, c.error);
  }
}

}  // namespace
