// The display and the keyboard on plain byte streams, and the pick of terminal or stream forms
// for standard input and output.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "stream_display.h"
#include "text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes every byte unless the stream fails; a failed stream never stops a conversion: the
// errno of the failure is given back, 0 when every byte went out. A reader of a pipe that
// went away chose to read no more, and that is no failure.
int write_out(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, 100);
        continue;
      }
      return errno == EPIPE ? 0 : errno;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

bool moves_column_itself(char c) { return c == '\r' || c == '\n' || c == '\t'; }

// The place of the first CR, LF or TAB from `from` on, or the size. All three are below 0x0E.
size_t column_mover_at_or_after(std::string_view text, size_t from) {
  const char* const end = text.data() + text.size();
  for (const char* at = text.data() + from;; ++at) {
    at = first_below(at, end, 0x0E);
    if (at == end || moves_column_itself(*at)) return static_cast<size_t>(at - text.data());
  }
}

// Keys from a stream, one byte at a time, so nothing behind the typed line is taken from it.
class StreamKeys : public KeySource {
 public:
  explicit StreamKeys(int fd) : fd_(fd) {}
  std::optional<Key> next() override {
    for (;;) {
      unsigned char byte;
      const ssize_t count = ::read(fd_, &byte, 1);
      if (count == 1) return key_of_byte(byte);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) {
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      return std::nullopt;
    }
  }
  void discard_typeahead() override {}  // what a script sends after the line is not ours
  void wait_any_key() override {}

 private:
  int fd_;
};

}  // namespace

void StreamDisplay::report(std::string_view bytes) {
  for (char c : bytes) {
    put(std::string_view(&c, 1));
    column_ = (c == '\r' || c == '\n') ? 1 : column_ + 1;
  }
}

void StreamDisplay::flush() {
  if (count_ == 0) return;
  const int failure = write_out(fd_, bytes_.get(), count_);
  if (failure != 0 && write_failure_ == 0) write_failure_ = failure;
  count_ = 0;
}

std::string StreamDisplay::write_failure() const {
  return write_failure_ == 0 ? std::string() : std::string(std::strerror(write_failure_));
}

void StreamDisplay::tick() {
  if (count_ >= kMaxHeld || Clock::now() - held_since_ >= std::chrono::milliseconds(100)) {
    flush();
  }
}

// A line break first when the text does not fit, then one copy when it has no CR, LF or TAB
// and there is room, else runs.
void StreamDisplay::show_by_steps(std::string_view text, bool fit, bool line_end) {
  if (breaks_first(text, fit)) line_break();
  if (has_room(text.size()) && column_mover_at_or_after(text, 0) == text.size()) {
    append(text.data(), text.size(), text.size(), line_end);
  } else {
    show_in_runs(text, line_end);
  }
  // The clock is asked at the ticks of the block reads and writes, not for every text.
  if (count_ >= kMaxHeld) flush();
}

// Runs without CR, LF or TAB go out whole; those three move the column their own way.
void StreamDisplay::show_in_runs(std::string_view text, bool line_end) {
  size_t from = 0;
  while (from < text.size()) {
    const size_t to = column_mover_at_or_after(text, from);
    if (to > from) {
      put(text.substr(from, to - from));
      column_ += static_cast<long>(to - from);
    }
    if (to == text.size()) break;
    if (text[to] == '\t') {
      put(text.substr(to, 1));
      column_ = ((column_ - 1) / 8 + 1) * 8 + 1;
    } else {
      line_break();
    }
    from = to + 1;
  }
  if (line_end) line_break();
}

void StreamDisplay::put(std::string_view bytes) {
  if (has_room(bytes.size())) {
    append(bytes.data(), bytes.size(), bytes.size(), false);
    return;
  }
  while (!bytes.empty()) {
    if (count_ == kMaxHeld) flush();
    if (count_ == 0) held_since_ = Clock::now();
    const size_t taken = std::min(bytes.size(), kMaxHeld - count_);
    std::memcpy(bytes_.get() + count_, bytes.data(), taken);
    count_ += taken;
    bytes.remove_prefix(taken);
  }
}

void StreamDisplay::line_break() {
  put("\r\n");
  column_ = 1;
}

void StreamDisplay::set_number_text(int number) {
  number_.size = put_number_text(number, number_.bytes);
  number_.number = number;
}

std::unique_ptr<Display> make_stream_display(int fd) { return std::make_unique<StreamDisplay>(fd); }
std::unique_ptr<KeySource> make_stream_keys(int fd) { return std::make_unique<StreamKeys>(fd); }

StandardConsole standard_console() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  StandardConsole console;
  console.keys_on_terminal = ::isatty(kStandardInput) == 1;
  console.screen_on_terminal = ::isatty(kStandardOutput) == 1;
  console.screen = console.screen_on_terminal ? make_terminal_display(kStandardOutput)
                                              : make_stream_display(kStandardOutput);
  console.keys = console.keys_on_terminal ? make_terminal_keys(kStandardInput)
                                          : make_stream_keys(kStandardInput);
  return console;
}
