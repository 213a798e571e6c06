// The line kinds that both export converters read the same way.
#include "export_lines.h"

#include <gtest/gtest.h>

// The kinds are tested in order: "Path" first, then the end line, then the phrase.
TEST(ExportLines, Classify) {
  const struct {
    const char* line;
    BodyLine kind;
  } cases[] = {
      {"Path: !a!b!", BodyLine::path},
      {"Path End Of Message", BodyLine::path},
      {"/EX", BodyLine::end_line},
      {"/ex End Of Message", BodyLine::end_line},
      {"/Ex", BodyLine::text},
      {"--- End Of Message ---", BodyLine::end_phrase},
      {"End Of Message", BodyLine::end_phrase},
      {"End Of Messages were here, and more text after it", BodyLine::end_phrase},
      {"End Of Messag", BodyLine::text},
      {"", BodyLine::text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classify_body_line(c.line), c.kind);
  }
}
