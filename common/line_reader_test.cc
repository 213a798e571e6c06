// The line reader over bytes in memory, handed out in blocks of every size.
#include "line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_view_literals;

namespace {

class MemorySource : public ByteSource {
 public:
  MemorySource(std::string_view bytes, size_t block) : bytes_(bytes), block_(block) {}
  Error fill(char* buffer, size_t capacity, size_t& got) override {
    got = std::min({capacity, block_, bytes_.size() - place_});
    bytes_.copy(buffer, got, place_);
    place_ += got;
    return kNoError;
  }

 private:
  std::string_view bytes_;
  size_t block_;
  size_t place_ = 0;
};

// Every line until at_end; then checks one more read is error 62.
std::vector<std::string> read_all(std::string_view bytes, size_t block = kBufferSize) {
  MemorySource source(bytes, block);
  LineReader reader(source);
  std::vector<std::string> lines;
  bool done = false;
  while (reader.at_end(done) == kNoError && !done) {
    Text line;
    EXPECT_EQ(reader.next(line), kNoError);
    lines.push_back(line);
  }
  Text line;
  EXPECT_EQ(reader.next(line), 62);
  return lines;
}

}  // namespace

TEST(LineReader, LineEnds) {
  struct Case { std::string_view bytes; std::vector<std::string> lines; } cases[] = {
      {""sv, {}},
      {"a\r\nb"sv, {"a", "b"}},
      {"a\nb\r\n"sv, {"a\nb"}},            // a lone LF is data
      {"a\n\rb\r\n"sv, {"a\n\rb"}},        // a CR right after an LF taken into the line is data
      {"a\r\r\n"sv, {"a", ""}},
      {"a\r\n\r\n"sv, {"a", ""}},
      {"a\rb\r"sv, {"a", "b"}},            // CR alone ends a line too
      {"a\r\n\nb\r\n"sv, {"a", "\nb"}},    // one LF goes with the CR, the next is data
      {"a\0b\r\n"sv, {"ab"}},              // NUL is dropped
      {"\0\r\n"sv, {""}},
      {"a\n\0\rb\r"sv, {"a\n\rb"}},        // a dropped NUL does not part LF and CR
      {"a\r\n\x1a" "b\r\n"sv, {"a"}},      // nothing behind the end mark is read
      {"ab\x1a" "cd"sv, {"ab"}},
      {"\x1a"sv, {}},
      {"a\r\x1a\nb"sv, {"a"}},
      {"last line"sv, {"last line"}},
      {"x\n\r\r\n"sv, {"x\n\r"}},       // data CR, then the CR LF that ends the line
      {"x\n\r\r\r\n"sv, {"x\n\r", ""}},
  };
  for (const auto& c : cases) {
    for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{kBufferSize}}) {
      SCOPED_TRACE(printable(c.bytes) + " in blocks of " + std::to_string(block));
      EXPECT_EQ(read_all(c.bytes, block), c.lines);
    }
  }
}

TEST(LineReader, LongLines) {
  const std::string thousand(1000, 'x');
  EXPECT_EQ(read_all(thousand + "\r\n"), std::vector<std::string>{thousand});
  const std::string longest(kTextLimit, 'y');
  EXPECT_EQ(read_all(longest + "\r\nz"), (std::vector<std::string>{longest, "z"}));
  // LF-only line ends make one long line, up to the text limit and no further.
  std::string lf_lines;
  while (lf_lines.size() <= static_cast<size_t>(kTextLimit)) lf_lines += "line\n";
  MemorySource source(lf_lines, kBufferSize);
  LineReader reader(source);
  Text line;
  EXPECT_EQ(reader.next(line), 5);
}

TEST(LineReader, EndFlagStays) {
  MemorySource source("a\r\n\x1a" "b\r\n"sv, kBufferSize);
  LineReader reader(source);
  Text line;
  bool done = true;
  ASSERT_EQ(reader.at_end(done), kNoError);
  EXPECT_FALSE(done);
  ASSERT_EQ(reader.next(line), kNoError);
  EXPECT_EQ(line, "a");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(reader.at_end(done), kNoError);
    EXPECT_TRUE(done);
    EXPECT_EQ(reader.next(line), 62);
  }
}

TEST(LineReader, ControlBytesAtEveryPlaceOfALongLine) {
  const std::string text = "The quick brown fox jumps";
  for (size_t place = 0; place < text.size(); ++place) {
    const std::string head = text.substr(0, place), tail = text.substr(place);
    struct Case { char byte; std::vector<std::string> lines; } cases[] = {
        {'\r', {head, tail}},
        {'\0', {head + tail}},
        {'\x1a', head.empty() ? std::vector<std::string>{} : std::vector<std::string>{head}},
        {'\n', {head + "\n" + tail}},
        {'\t', {head + "\t" + tail}},
        {'\x1b', {head + "\x1b" + tail}},
        {'\x80', {head + "\x80" + tail}},
        {'\xff', {head + "\xff" + tail}},
    };
    for (const auto& c : cases) {
      const std::string bytes = head + c.byte + tail + "\r\n";
      SCOPED_TRACE(printable(bytes));
      EXPECT_EQ(read_all(bytes), c.lines);
      EXPECT_EQ(read_all(bytes, 7), c.lines);
    }
  }
}

TEST(LineReader, ViewsGiveTheSameLines) {
  // Lines whole in a block, across blocks, with dropped NULs, a CR after an LF and the end mark.
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes += std::string(static_cast<size_t>(i % 70), static_cast<char>('a' + i % 26));
    bytes += i % 9 == 0 ? "\n\r"sv : i % 11 == 0 ? "x\0y\r"sv : "\r\n"sv;
  }
  bytes += "last\x1a" "behind";
  for (size_t block : {size_t{1}, size_t{7}, size_t{100}, size_t{kBufferSize}}) {
    SCOPED_TRACE(block);
    const std::vector<std::string> expected = read_all(bytes, block);
    MemorySource source(bytes, block);
    LineReader reader(source);
    std::vector<std::string> lines;
    bool done = false;
    while (reader.at_end(done) == kNoError && !done) {
      std::string_view line;
      EXPECT_EQ(reader.next_view(line), kNoError);
      lines.emplace_back(line);
    }
    std::string_view line;
    EXPECT_EQ(reader.next_view(line), 62);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines.size(), 178u);  // a CR right after an LF is data: 23 lines fewer
  }
}
