// The console operations on streams that are not terminals.
#include "console.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "in_process.h"

// Runs the console operations with input and output that are not terminals and compares the exact
// bytes that come out. Each run takes a callback through an InProcess: run gives -1 when the
// callback returns, or the exit code when a failure stop (255) or a break (130) ends it first, and
// screen() then holds what was shown. Expected columns count from 1 at the start of a run, so
// state left over from an earlier run would shift the line ends. The last test swaps the console
// for a pipe to see when bytes are sent, not just which.
TEST(StreamConsole, ScreenOutput) {
  struct Case {
    std::string what;
    std::function<void()> show;
    std::string bytes;
  } cases[] = {
      {"label and counter", [] { show_text("Verwerking van record : "); show_number_line(0); },
       "Verwerking van record :  0 \r\n"},
      {"number text at column 79 gets a line end first", [] {
         // 78 characters leave two columns, and "-7 " needs three.
         show_text(std::string(78, 'x'));
         show_number_line(-7);
       }, std::string(78, 'x') + "\r\n-7 \r\n"},
      {"fits exactly", [] { show_text(std::string(77, 'x')); show_number_line(5); },
       std::string(77, 'x') + " 5 \r\n"},
      {"the widest counters", [] { show_number_line(-32768); show_number_line(32767); },
       "-32768 \r\n 32767 \r\n"},
      {"a counter again, then others", [] {
         // The repeats and the step from 10 to the shorter 9 show that no digit of an earlier
         // counter is left in a later one.
         for (int n : {3, 3, 0, 0, -1, 10, 9}) show_number_line(n);
       }, " 3 \r\n 3 \r\n 0 \r\n 0 \r\n-1 \r\n 10 \r\n 9 \r\n"},
      {"runs of eight and more around CR, LF and TAB", [] {
         show_text("abcdefghij\rklmnopqrstu\nvwxyz\t0123456789");
       }, "abcdefghij\r\nklmnopqrstu\r\nvwxyz\t0123456789"},
      {"a TAB after a long run", [] {
         // The TAB takes the cursor from column 11 to 17, so 16 columns are used; 63 more leave
         // one, too few for "ab". A TAB counted as one column would leave room and no line end.
         show_text("abcdefghij\t");
         show_text(std::string(63, 'x'));
         show_text("ab");
       }, "abcdefghij\t" + std::string(63, 'x') + "\r\nab"},
      {"no line end first in column 1", [] { show_line(std::string(100, 'y')); },
       std::string(100, 'y') + "\r\n"},
      {"empty text never breaks", [] { show_text(std::string(90, 'z')); show_text(""); },
       std::string(90, 'z')},
      {"past column 80 anything breaks", [] { show_text(std::string(90, 'z')); show_text("a"); },
       std::string(90, 'z') + "\r\na"},
      {"CR and LF become CR LF", [] { show_text("a\rb\nc"); },
       "a\r\nb\r\nc"},
      {"controls pass unchanged", [] { show_text("\x07\x0c\x1b[2J"); }, "\x07\x0c\x1b[2J"},
      {"a TAB counts to the next stop", [] {
         // From column 1 the TAB goes to column 9; 8 + 72 fills all 80 columns, so "ab" breaks.
         show_text("\t");
         show_text(std::string(72, 'x'));
         show_text("ab");
       }, "\t" + std::string(72, 'x') + "\r\nab"},
      {"clear_screen and locate write nothing", [] {
         clear_screen();
         locate(25, 80);
         show_line("x");
       }, "x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InProcess tool;
    EXPECT_EQ(tool.run(c.show), -1);
    EXPECT_EQ(tool.screen(), c.bytes);
  }
}

// Behind held bytes a text that fits is put in whole, unless a byte of it moves the column:
// that byte is found wherever it stands in a text of up to 34 bytes.
TEST(StreamConsole, ColumnMoverAnywhereBehindHeldBytes) {
  // The sizes lie on both sides of 16 and 32, and the mover visits each position. With "ab" in
  // front the longest text ends at column 36, so no line end comes from the fit rule.
  for (char mover : {'\r', '\n', '\t'}) {
    for (size_t size : {5u, 15u, 16u, 17u, 31u, 32u, 34u}) {
      for (size_t at = 0; at < size; ++at) {
        std::string text(size, 'x');
        text[at] = mover;
        std::string expected = "ab" + text;
        // The mover sits two further on behind "ab". CR and LF grow to two bytes, a TAB stays one:
        // "x\rxxx" gives "abx\r\nxxx".
        if (mover != '\t') expected.replace(2 + at, 1, "\r\n");
        SCOPED_TRACE(printable(text));
        InProcess tool;
        EXPECT_EQ(tool.run([&] {
          // Shown first so that bytes are already held when the text arrives.
          show_text("ab");
          show_text(text);
        }), -1);
        EXPECT_EQ(tool.screen(), expected);
      }
    }
  }
}

// Lines and counter lines that fill the held bytes past 64 KiB, meeting the mark at every
// distance, come out whole and in order.
TEST(StreamConsole, HeldBytesFullAtEveryPlace) {
  InProcess tool;
  std::string expected;
  EXPECT_EQ(tool.run([&] {
    // Three times the limit makes the held bytes fill more than once. Every round adds two line
    // ends, so the loop ends even though some texts are empty.
    for (int i = 0; expected.size() < 3 * StreamDisplay::kMaxHeld; ++i) {
      // Lengths cycle through 0 to 22 and letters through 26, so a line recurs only after 598
      // rounds and a lost or swapped stretch shows up.
      const std::string text(static_cast<size_t>(i % 23), static_cast<char>('a' + i % 26));
      show_line(text);
      show_number_line(i);
      expected += text + "\r\n" + number_text(i) + "\r\n";
    }
  }), -1);
  EXPECT_EQ(tool.screen(), expected);
}

TEST(StreamConsole, LocateOutOfRange) {
  // The first four pairs each break one bound by one, with the other coordinate valid.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}}) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    InProcess tool;
    EXPECT_EQ(tool.run([&] { locate(row, column); }), 255);
    // Searches for the message alone, since the report also holds an address that changes with the
    // line and column of the call.
    EXPECT_NE(tool.screen().find("Illegal function call"), std::string::npos);
  }
}

TEST(StreamConsole, Prompt) {
  // The screen holds the edited line, not the keys: "exp", two backspaces and "xport.txt" show as
  // "export.txt". Blanks and quotes around a name stay on the screen but not in the value, and an
  // unquoted comma refuses the line.
  struct Case {
    std::string keys;
    std::string value;
    std::string screen;
  } cases[] = {
      {"export.txt\r", "export.txt", "Input filenaam:export.txt\r\n"},
      {"exp\x08\x08xport.txt\r", "export.txt", "Input filenaam:export.txt\r\n"},
      {"\n\nname\n\r", "name", "Input filenaam:name\r\n"},         // LF does nothing
      {"  \"my name\"  \r", "my name", "Input filenaam:  \"my name\"  \r\n"},
      {"\r", "", "Input filenaam:\r\n"},
      {"a,b\rc\r", "c",
       "Input filenaam:a,b\r\n\r\nRedo from start\r\nInput filenaam:c\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.keys));
    InProcess tool(c.keys);
    Text value;
    EXPECT_EQ(tool.run([&] { value = prompt_line("Input filenaam:"); }), -1);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(tool.screen(), c.screen);
  }
}

TEST(StreamConsole, PromptEnds) {
  {
    // The break keeps "exp" on the screen and drops the keys behind it.
    InProcess tool("exp\x03more\r");
    EXPECT_EQ(tool.run([] { prompt_line("Input filenaam:"); }), 130);
    EXPECT_EQ(tool.screen(), "Input filenaam:exp*Break*");
  }
  {
    // Input that ends before Enter is an error; the text typed so far is not taken as the answer.
    InProcess tool("no line end");
    EXPECT_EQ(tool.run([] { prompt_line("Input filenaam:"); }), 255);
    EXPECT_NE(tool.screen().find("Input past end of file in module"), std::string::npos);
  }
}

// A run that reads a file sends what it has shown to a pipe soon after, not only at its end or
// once 64 KiB are held: a reader of the pipe sees the counter while the run goes on. The run
// here reads a block for about every line and waits up to 10 ms on the pipe after each.
TEST(StreamConsole, PipeGetsTheCounterWhileTheRunGoesOn) {
  // A writable array, because mkstemp replaces the X's in place.
  char input_name[] = "/tmp/console_test_input_XXXXXX";
  const int input_fd = ::mkstemp(input_name);
  ASSERT_GE(input_fd, 0);
  const std::string line = std::string(498, 'x') + "\r\n";
  constexpr int kLines = 1000;
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(::write(input_fd, line.data(), line.size()), 500);
  ::close(input_fd);
  int screen[2];
  ASSERT_EQ(::pipe2(screen, O_CLOEXEC), 0);
  const int no_keys = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool came = false;
  int lines_read = 0;
  {
    InProcess tool;
    // Has to come before the run, so that the counter goes to the pipe instead of the screen that
    // tool collects.
    use_console(make_stream_display(screen[1]), make_stream_keys(no_keys), false, false);
    EXPECT_EQ(tool.run([&] {
      open_input(input_name, 1);
      // The two calls show 29 bytes, far below 64 KiB, so a full buffer cannot be what sends them.
      show_text("Verwerking van record : ");
      show_number_line(0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Testing at_end first keeps read_line from failing at the end of the file. A thousand waits
      // of 10 ms take about 10 seconds, well inside the deadline.
      while (!came && !at_end(1) && std::chrono::steady_clock::now() < deadline) {
        read_line(1);
        ++lines_read;
        pollfd ready{screen[0], POLLIN, 0};
        came = ::poll(&ready, 1, 10) > 0;
      }
      close_channel(1);
    }), -1);
  }
  EXPECT_TRUE(came) << "nothing on the pipe after " << lines_read << " of " << kLines << " lines";
  char bytes[64] = {};
  // A failed read gives -1, which max turns into an empty string instead of a huge size.
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(std::max<ssize_t>(
                                   ::read(screen[0], bytes, sizeof bytes), 0))),
            "Verwerking van record :  0 \r\n");
  ::close(screen[0]);
  ::close(screen[1]);
  ::close(no_keys);
  ::unlink(input_name);
}
