/*
 * Runs the settings reader and the feed-name check on text in memory, so no settings file is
 * opened. Accepted text is judged by the fields of the Settings it yields, refused text by its
 * exact message. The reader's two names play separate parts: the feed name goes into the default
 * export path, the file name only opens a refusal.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "text.h"

using namespace std::string_view_literals;

TEST(Settings, Values) {
  // The form varies on purpose: a comment ending in CR LF, an empty line, blanks before TOOL, a
  // quoted path, and a last line without a newline.
  const std::string_view text =
      "# the host's feed\r\n"
      "\n"
      "  TOOL=inetfeed\n"
      "IMPORT=\"/var/fbb/mail/mail.in\"\n"
      "WAIT=30\n"
      "SETTLE=0\n"
      "FIT=yes\n"
      "CALL=PI8ABC\n"
      "STRICT=yes";
  std::string error;
  const std::optional<Settings> s = read_settings(text, "inet", "inet.conf", error);
  // ASSERT, not EXPECT: the lines below dereference the optional, which is empty after a refusal.
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->tool, "inetfeed");
  EXPECT_EQ(s->import_file, "/var/fbb/mail/mail.in");
  EXPECT_EQ(s->export_file, "/var/spool/mailfeed/inet.txt");
  EXPECT_EQ(s->wait, 30);
  // A given 0 must stand and not fall back to the default of 5.
  EXPECT_EQ(s->settle, 0);
  EXPECT_TRUE(s->fit);
  EXPECT_EQ(s->call, "PI8ABC");
  EXPECT_TRUE(s->strict);

  const std::optional<Settings> plain = read_settings("TOOL=orifeed1\nIMPORT=/m/mail.in\n", "host", "f", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->settle, 5);
  // Without a WAIT line the optional stays empty, which differs from WAIT=0.
  EXPECT_FALSE(plain->wait);
  EXPECT_FALSE(plain->fit);
}

TEST(Settings, Refusals) {
  // Two good lines, so whatever a case appends is the third. Refusals that weigh settings against
  // each other, or miss one, name only the file.
  const std::string base = "TOOL=orifeed1\nIMPORT=/m/mail.in\n";
  struct Case {
    std::string text;
    // Compared whole, so rewording a refusal means changing its case here. Limits are tried one
    // beyond: 3601 against kMostWait, 67108865 against kMostMaxText (64 << 20 = 67108864).
    std::string error;
  } cases[] = {
      {base + "WAIT=30 \n", "f line 3: WAIT=\"30 \" ends in a blank: remove it, or put the value in double quotes"},
      {base + "STRICT=no\t\n", "f line 3: STRICT=\"no\\t\" ends in a blank: remove it, or put the value in double quotes"},
      {base + "TOOL=mirfeed1\n", "f line 3: TOOL is set on line 1 already: give it once"},
      {base + "WAIT=3601\n", "f line 3: WAIT=3601 is out of range: 0 to 3600 seconds"},
      {base + "SETTLE=99999999999999999999\n", "f line 3: SETTLE=99999999999999999999 is out of range: 0 to 600 seconds"},
      {base + "SETTLE=-1\n", "f line 3: SETTLE=-1 is no number of seconds"},
      {base + "WAIT=soon\n", "f line 3: WAIT=soon is no number of seconds"},
      {base + "MAIL=yes\n", "f line 3: unknown setting MAIL"},
      {base + "TOOL = x\n", "f line 3: not KEY=VALUE: \"TOOL = x\""},
      {base + "EXPORT=host.txt\n", "f line 3: EXPORT wants an absolute path, not \"host.txt\""},
      {base + "ARCHIVE=\"/a\x1b[2J\"\n", "f line 3: ARCHIVE=\"/a\\x1B[2J\" holds a control byte"},
      {base + "FIT=yes\n", "f: FIT, CALL and MAX_TEXT are settings of TOOL=inetfeed only"},
      {base + "MAX_TEXT=4096\n", "f: FIT, CALL and MAX_TEXT are settings of TOOL=inetfeed only"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nMAX_TEXT=4096\n", "f: MAX_TEXT needs FIT=yes"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nFIT=yes\nMAX_TEXT=0\n", "f line 4: MAX_TEXT=0 is out of range: 1 to 67108864 bytes"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nFIT=yes\nMAX_TEXT=67108865\n", "f line 4: MAX_TEXT=67108865 is out of range: 1 to 67108864 bytes"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nFIT=yes\nMAX_TEXT=16K\n", "f line 4: MAX_TEXT=16K is no number of bytes"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nCALL=PI8ABC\n", "f: CALL needs FIT=yes"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nFIT=yes\nCALL=PI8ABCD\n", "f line 4: CALL=PI8ABCD is no call: 1 to 6 letters and digits"},
      {"TOOL=rm\n", "f line 1: TOOL=rm is none of orifeed1, mirfeed1, inetfeed"},
      {"IMPORT=/m/mail.in\n", "f: TOOL is not set (orifeed1, mirfeed1 or inetfeed)"},
      {"TOOL=orifeed1\n", "f: IMPORT is not set (the mail box's import file)"},
      {"TOOL=mirfeed1\nIMPORT=/m/mail.in\n", "f: MIRFEED_CFG is not set (mirfeed1's MIRFEED.CFG)"},
      {base + "EXPORT=/m/mail.in\n", "f: EXPORT and IMPORT name the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.text));
    std::string error;
    EXPECT_FALSE(read_settings(c.text, "host", "f", error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(Settings, FeedNames) {
  // The first pair fixes the element type as string_view and bool; the braced ones convert to it,
  // even ".." without its sv.
  for (const auto& [name, good] : {std::pair{"host"sv, true}, {"pi8abc-2.x_y"sv, true}, {""sv, false},
                                   {".hidden"sv, false}, {"-x"sv, false}, {"a/b"sv, false},
                                   {"a b"sv, false}, {"..", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_feed_name(name), good);
  }
}
