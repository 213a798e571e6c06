// Taking the value of a typed line.
#include "value.h"

#include <gtest/gtest.h>

TEST(Value, TakenOrRefused) {
  struct Case { std::string_view line; std::optional<Text> value; } cases[] = {
      {"export.txt", "export.txt"},
      {"export.txt   ", "export.txt"},
      {"   \"my file\"   ", "my file"},
      {"\"  spaced  \"", "  spaced  "},        // a quoted value is not trimmed
      {"\"unclosed name", "unclosed name"},
      {"\"a,b\"", "a,b"},
      {"", ""},
      {"   ", ""},
      {"\t\n name", "name"},
      {"a b", "a b"},
      {"one,two", std::nullopt},                 // a comma behind an unquoted value
      {"one,", std::nullopt},
      {",", std::nullopt},
      {"\"quoted\" x", std::nullopt},            // anything behind a closing quote
      {"\"quoted\"  \t", "quoted"},
      {"name\t", "name\t"},                      // only blanks (0x20) are trimmed off the end
      {"C:\\MAIL\\mail.in", "C:\\MAIL\\mail.in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.line));
    EXPECT_EQ(take_value(c.line), c.value);
  }
}
