// Text operations at their edges, and the errors that end a tool.
#include "text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_view_literals;

// Covers counts of zero, counts past the end and empty results, where the cuts shorten quietly
// instead of stopping. The expected texts with a NUL or a high byte check that bytes pass through
// unchanged.
TEST(Text, Parts) {
  struct Case {
    std::string_view what;
    Text got;
    Text want;
  } cases[] = {
      {"left 0", left_part("abc", 0), ""},
      {"left 2", left_part("abc", 2), "ab"},
      {"left beyond", left_part("abc", 9), "abc"},
      {"right beyond", right_part("abc", 5), "abc"},
      {"right 1", right_part("abc", 1), "c"},
      {"right 0", right_part("abc", 0), ""},
      {"mid from 4", mid_part("abc", 4, 1), ""},
      {"mid from 3 count 5", mid_part("abc", 3, 5), "c"},
      {"mid from 1 is left", mid_part("abc", 1, 2), left_part("abc", 2)},
      {"mid count 0", mid_part("abc", 2, 0), ""},
      {"less first 3", less_first("To:x", 3), "x"},
      {"less first all", less_first("To:", 3), ""},
      {"less first none", less_first("abc", 0), "abc"},
      {"char 13", char_text(13), "\r"},
      {"char 0", char_text(0), Text(1, '\0')},
      {"char 255", char_text(255), "\xFF"},
      {"join", join({"SB ", "", " <", "X", " $"}), "SB  <X $"},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the comparison line is the same for each of them.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Text, LengthAndComparison) {
  EXPECT_EQ(text_length(""), 0);
  // The longest text is also the largest Int, so its length survives the narrowing cast in
  // text_length.
  EXPECT_EQ(text_length(Text(kTextLimit, 'x')), kTextLimit);
  EXPECT_NE(Text("Msg:"), Text("msg:"));
  EXPECT_EQ(Text(), Text(""));
  EXPECT_LT(Text("ab"), Text("abc"));
  EXPECT_LT(Text("a\x7F"), Text("a\x80"));  // bytes compare unsigned
}

TEST(Text, NumberText) {
  // Zero needs its one digit, and the last two rows are the ends of the Int range.
  struct Case { int n; std::string_view want; } cases[] = {
      {0, " 0 "}, {42, " 42 "}, {-7, "-7 "}, {-32768, "-32768 "}, {32767, " 32767 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(number_text(c.n), c.want);
  }
}

TEST(Text, CounterWraps) {
  EXPECT_EQ(wrapped_increment(0), 1);
  // The sum is formed outside the signed 16-bit range: 32767 + 1 is 32768, which narrows to
  // -32768. Likewise -1 is 65535 as unsigned, and 65536 narrows to 0.
  EXPECT_EQ(wrapped_increment(32767), -32768);
  EXPECT_EQ(wrapped_increment(-1), 0);
}

// Each stop ends its process, so EXPECT_EXIT runs the statement in a child and checks for exit
// status 255.
TEST(TextDeathTest, MisuseIsIllegalFunctionCall) {
  const std::string report = "Illegal function call in module";
  EXPECT_EXIT(right_part("abc", -1), testing::ExitedWithCode(255), "") ;
  EXPECT_EXIT(left_part("abc", -1), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(mid_part("abc", 0, 1), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(mid_part("abc", 1, -1), testing::ExitedWithCode(255), "");
  // The count becomes 2 - 3 = -1, which right_view refuses.
  EXPECT_EXIT(less_first("ab", 3), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(char_text(256), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(char_text(-1), testing::ExitedWithCode(255), "");
  // 32767 / 2 + 1 is 16384, so two halves make 32768, one byte over the limit.
  const Text half(kTextLimit / 2 + 1, 'x');
  EXPECT_EXIT(join({half, half}), testing::ExitedWithCode(255), "");
  // 32766 + 1 lands exactly on the limit, which is still allowed.
  EXPECT_EQ(join({Text(kTextLimit - 1, 'x'), "y"}).size(), static_cast<size_t>(kTextLimit));
  Text out;
  EXPECT_EXIT(join_into(out, {half, half}), testing::ExitedWithCode(255), "");
}

TEST(Text, JoinIntoReusesItsRoom) {
  Text out = "an earlier, longer line";
  // The earlier line is 23 bytes and the new one 8, so join_into skips make_room and the buffer
  // must stay where it is.
  const char* const room = out.data();
  join_into(out, {"SB ", "X", " <", "", " $"});
  EXPECT_EQ(out, "SB X < $");
  EXPECT_EQ(out.data(), room);
  // 32765 + 2 reaches the limit and has to grow the room, so the address is not compared again.
  join_into(out, {Text(kTextLimit - 2, 'x'), "\r\n"});
  EXPECT_EQ(out.size(), static_cast<size_t>(kTextLimit));
}
