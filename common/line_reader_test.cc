// The line reader over bytes in memory, handed out in blocks of every size.
#include "line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_view_literals;

namespace {

// Bytes in memory in blocks of up to `block` bytes. Asked again once it has given no byte, it
// fails the test: a pipe or a terminal asked after its end could keep the tool waiting. Fill
// number `failing_fill` (from 1) fails once with error 57 and gives nothing.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string_view bytes, size_t block, int failing_fill = 0)
      : bytes_(bytes), block_(block), failing_fill_(failing_fill) {}
  // The bytes given so far.
  size_t given() const { return place_; }
  Error fill(char* buffer, size_t capacity, size_t& got) override {
    EXPECT_LE(capacity, static_cast<size_t>(kBufferSize));
    if (++fills_ == failing_fill_) return kDeviceIoError;
    if (ended_) {
      ADD_FAILURE() << "asked again after the end of the bytes";
      return kDeviceIoError;
    }
    got = std::min({capacity, block_, bytes_.size() - place_});
    bytes_.copy(buffer, got, place_);
    place_ += got;
    ended_ = got == 0;
    return kNoError;
  }

 private:
  std::string_view bytes_;
  size_t block_;
  int failing_fill_;
  int fills_ = 0;
  size_t place_ = 0;
  bool ended_ = false;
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
  EXPECT_EQ(reader.next(line), kInputPastEnd);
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

// The first block read (its first 512 bytes, up to an end mark) picks the line ends: with an LF
// and no CR in it, an LF ends a line and takes a CR right before it along; any other file is
// read with CR line ends, as above.
TEST(LineReader, UnixLineEnds) {
  // 512 bytes of LF lines: a first block that picks LF line ends for what follows it.
  std::string lf_block;
  for (int line = 0; line < 8; ++line) lf_block += std::string(63, 'u') + "\n";
  const std::vector<std::string> lf_lines(8, std::string(63, 'u'));
  auto after_block = [&](std::vector<std::string> lines) {
    std::vector<std::string> all = lf_lines;
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
  };
  std::string crossing;  // LF lines of 100 bytes that cross every block end
  std::vector<std::string> crossing_lines;
  for (int line = 0; line < 20; ++line) {
    crossing_lines.push_back(std::string(99, static_cast<char>('a' + line)));
    crossing += crossing_lines.back() + "\n";
  }
  struct Case { std::string bytes; std::vector<std::string> lines; } cases[] = {
      {"a\nb\n", {"a", "b"}},                     // LF only: LF line ends
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\nb\r\n", {"a\nb"}},                     // LF and CR: CR line ends
      {"a\rb\r", {"a", "b"}},                      // CR only
      {"abc", {"abc"}},                             // neither
      {crossing, crossing_lines},
      {"a\x1a\nb\n", {"a"}},                        // the end mark before the first LF
      {"a\nb\x1a\r\n", {"a", "b"}},                  // a CR behind the end mark is not looked at
      {"\n", {""}},                                 // one byte
      {"a", {"a"}},
      {"\r", {""}},
      {"", {}},
      {std::string("a\0b\n\0\n", 6), {"ab", ""}},    // NUL is dropped
      // Behind an LF-only first block, a CR is data unless an LF follows it.
      {lf_block + "x\r\n", after_block({"x"})},
      {lf_block + "x\ry\n", after_block({"x\ry"})},
      {lf_block + "x\r\r\n", after_block({"x\r"})},
      {lf_block + "\r\n\r", after_block({"", "\r"})},
      {lf_block + std::string("x\r\0\ny\n", 6), after_block({"x\r", "y"})},  // a NUL parts them
      {lf_block + "x\n\ry\n", after_block({"x", "\ry"})},
      {lf_block + "x\x1a\ny", after_block({"x"})},
      {lf_block, lf_lines},
      // A CR anywhere in the first 512 bytes keeps CR line ends for the whole file.
      {lf_block.substr(0, 511) + "\r" + "x\ny\r\n", {lf_block.substr(0, 511), "x\ny"}},
  };
  for (const auto& c : cases) {
    for (size_t block : {size_t{1}, size_t{3}, size_t{100}, size_t{kBufferSize}}) {
      SCOPED_TRACE(printable(c.bytes.substr(0, 40)) + "... in blocks of " + std::to_string(block));
      EXPECT_EQ(read_all(c.bytes, block), c.lines);
    }
  }
}

// The CR that goes with an LF is no part of the line, so a line of the text limit ends with it.
TEST(LineReader, UnixLineAtTheTextLimit) {
  const std::string longest(static_cast<size_t>(kTextLimit), 'x');
  EXPECT_EQ(read_all("a\n" + longest + "\r\n"), (std::vector<std::string>{"a", longest}));
  const std::string too_long = "a\n" + longest + "\rb\n";  // the CR is data here
  MemorySource source(too_long, kBufferSize);
  LineReader reader(source);
  Text line;
  EXPECT_EQ(reader.next(line), kNoError);
  EXPECT_EQ(reader.next(line), kIllegalFunctionCall);
}

TEST(LineReader, LongLines) {
  const std::string thousand(1000, 'x');
  EXPECT_EQ(read_all(thousand + "\r\n"), std::vector<std::string>{thousand});
  const std::string longest(kTextLimit, 'y');
  EXPECT_EQ(read_all(longest + "\r\nz"), (std::vector<std::string>{longest, "z"}));
  // LF line ends behind a first block with a CR make one long line, up to the text limit and
  // no further.
  std::string lf_lines = "a\r";
  while (lf_lines.size() <= static_cast<size_t>(kTextLimit)) lf_lines += "line\n";
  MemorySource source(lf_lines, kBufferSize);
  LineReader reader(source);
  Text line;
  EXPECT_EQ(reader.next(line), kNoError);
  EXPECT_EQ(reader.next(line), kIllegalFunctionCall);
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
    EXPECT_EQ(reader.next(line), kInputPastEnd);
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
    EXPECT_EQ(reader.next_view(line), kInputPastEnd);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines.size(), 178u);  // a CR right after an LF is data: 23 lines fewer
  }
}

namespace {

// Every line until at_end, taken by next or as views, the first error 57 met by asking again;
// then checks that at_end stays true and a further read is error 62.
std::vector<std::string> read_all_of(MemorySource& source, bool views) {
  LineReader reader(source);
  std::vector<std::string> lines;
  Text line;
  int failures = 0;
  for (;;) {
    bool done = false;
    Error e = reader.at_end(done);
    if (e == kNoError && done) break;
    if (e == kNoError) {
      std::string_view view;
      e = views ? reader.next_view(view) : reader.next(line);
      if (e == kNoError) lines.emplace_back(views ? view : std::string_view(line));
    }
    if (e == kDeviceIoError && ++failures == 1) continue;
    EXPECT_EQ(e, kNoError);
    if (e != kNoError) break;
  }
  for (int i = 0; i < 2; ++i) {
    bool done = false;
    EXPECT_EQ(reader.at_end(done), kNoError);
    EXPECT_TRUE(done);
    std::string_view view;
    EXPECT_EQ(views ? reader.next_view(view) : reader.next(line), kInputPastEnd);
  }
  return lines;
}

// Whole lines of `size` bytes (not 1), each CR LF ended, so that what follows starts a line.
std::pair<std::string, std::vector<std::string>> pad_lines(size_t size) {
  std::pair<std::string, std::vector<std::string>> pad;
  while (size > 0) {
    size_t length = std::min<size_t>(size, 64);
    if (size - length == 1) --length;
    pad.second.emplace_back(length - 2, 'p');
    pad.first += pad.second.back() + "\r\n";
    size -= length;
  }
  return pad;
}

}  // namespace

TEST(LineReader, LinesAcrossABlockEndAtEveryPlace) {
  const std::string front_room_and_more(600, 'x'), two_blocks_and_more(1100, 'y');
  struct Case { std::string bytes; std::vector<std::string> lines; } cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},            // a CR and its LF parted by a block end
      {"ab\rcd\r\n", {"ab", "cd"}},              // a CR at a block end, no LF behind it
      {"ab\n\rcd\r\n", {"ab\n\rcd"}},           // an LF and the data CR behind it parted
      {"ab\n\r\r\n", {"ab\n\r"}},
      {"\n\r\n", {"\n\r\n"}},
      {"\r\n\r\n", {"", ""}},
      {std::string("ab\0cd\r\n", 7), {"abcd"}},  // a NUL right behind a block end, or at it
      {std::string("ab\0\0\r\n", 6), {"ab"}},
      {"ab\x1a" "cd\r\n", {"ab"}},                // the end mark right behind a block end, or at it
      {"ab\r\x1a" "cd", {"ab"}},
      {"abc", {"abc"}},                           // the bytes end right behind the part of a line
      {"abc\r", {"abc"}},
      {"ab\n", {"ab\n"}},
      {front_room_and_more + "\r\nz\r\n", {front_room_and_more, "z"}},
      {two_blocks_and_more + "\r\nz\r\n", {two_blocks_and_more, "z"}},
      {"a\r\n" + two_blocks_and_more + "\r", {"a", two_blocks_and_more}},
  };
  // The lines, and no block read behind the one that holds the end mark.
  const auto check = [](const std::string& bytes, size_t block, bool views,
                        const std::vector<std::string>& lines) {
    MemorySource source(bytes, block);
    EXPECT_EQ(read_all_of(source, views), lines);
    if (const size_t mark = bytes.find('\x1a'); mark != std::string::npos) {
      EXPECT_LE(source.given(), mark + block);  // the block that holds it ends before this
    }
  };
  for (const auto& c : cases) {
    for (bool views : {false, true}) {
      // Whole lines in front, so that a block ends after each place of the bytes.
      for (size_t place = 0; place <= c.bytes.size(); ++place) {
        size_t size = (kBufferSize - place % kBufferSize) % kBufferSize;
        // At least one pad line: its CR LF keeps the CR line ends these cases are about.
        if (size <= 1) size += kBufferSize;
        auto [bytes, lines] = pad_lines(size);
        bytes += c.bytes;
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        SCOPED_TRACE(printable(c.bytes) + " with a block end after " + std::to_string(place) +
                     (views ? " as views" : ""));
        check(bytes, kBufferSize, views, lines);
      }
      // Short blocks: a block end after every byte, or after every few. The first 512 bytes
      // are gathered into one block whatever the fills, so the bytes come behind a first
      // block of pad lines.
      auto [bytes, lines] = pad_lines(kBufferSize);
      bytes += c.bytes;
      lines.insert(lines.end(), c.lines.begin(), c.lines.end());
      for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{kBufferSize - 1}}) {
        SCOPED_TRACE(printable(c.bytes) + " in blocks of " + std::to_string(block) +
                     (views ? " as views" : ""));
        check(bytes, block, views, lines);
      }
    }
  }
}

// A failed fill under lines that are joined across blocks leaves their bytes where they were:
// asked again, the reader goes on with the same line.
TEST(LineReader, AFailedFillLosesNoByteOfShortLines) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    lines.push_back("line " + std::to_string(i));
    bytes += lines.back() + (i % 2 ? "\r\n" : "\r");
  }
  for (bool views : {false, true}) {
    for (size_t block : {size_t{1}, size_t{7}, size_t{kBufferSize}}) {
      const int fills = static_cast<int>(bytes.size() / block) + 2;
      for (int failing = 1; failing <= fills; ++failing) {
        SCOPED_TRACE("fill " + std::to_string(failing) + " of blocks of " +
                     std::to_string(block) + " failing" + (views ? ", as views" : ""));
        MemorySource source(bytes, block, failing);
        EXPECT_EQ(read_all_of(source, views), lines);
      }
    }
  }
}
