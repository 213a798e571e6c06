// The screen and the keyboard on a POSIX terminal: raw mode, frames from the model, key waits.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "display.h"
#include "ending_signals.h"
#include "key_decoder.h"
#include "render.h"
#include "screen.h"

namespace {

// The terminal is shown a new frame no more often than this while a tool converts.
constexpr long kFrameMs = 20;
// The failure stop's pause before it waits for a key.
constexpr long kWaitPauseMs = 300;

void pause_ms(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Whole or not at all: a terminal that went away takes no more bytes, and that is no failure.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// What the process must undo on every way out. The signal handlers read it, so it holds
// plain bytes only, and they call nothing but write and tcsetattr.
struct Session {
  int keys_fd = -1;
  bool raw = false;
  termios saved{};
  termios raw_mode{};
  int screen_fd = -1;
  // The bytes that hand the screen back, kept ready after every frame; two buffers so that a
  // signal never sees one half written.
  char leave[2][96] = {};
  std::size_t leave_length[2] = {};
  std::atomic<int> leave_current{0};
  bool hooks_installed = false;
};

Session session;
// Set by the handlers, read by the tool: lock-free atomics are safe in a handler.
std::atomic<bool> size_changed{false};
std::atomic<bool> resumed{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void give_terminal_back() {
  const int current = session.leave_current;
  if (session.screen_fd >= 0 && session.leave_length[current] > 0) {
    [[maybe_unused]] const ssize_t ignored =
        write(session.screen_fd, session.leave[current], session.leave_length[current]);
  }
  // Keys typed while the tool ran were for the tool: they are dropped, not run by the shell.
  if (session.raw) tcsetattr(session.keys_fd, TCSAFLUSH, &session.saved);
}

void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  give_terminal_back();
  errno = saved_errno;
  // The handler was reset on entry: raised again, the signal ends the process as usual.
  raise(signal_number);
}

void on_size_change(int) { size_changed = true; }

// Back from a stop: the shell may have set the terminal its own way meanwhile.
void on_resume(int) {
  const int saved_errno = errno;
  if (session.raw) tcsetattr(session.keys_fd, TCSADRAIN, &session.raw_mode);
  resumed = true;
  errno = saved_errno;
}

class TerminalDisplay;
TerminalDisplay* active_display = nullptr;

void install_hooks() {
  if (session.hooks_installed) return;
  session.hooks_installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_ending_signal;
  action.sa_flags = SA_RESETHAND;
  // The ending signals' owner gives the terminal back before they end the tool at once.
  ending_signals::own(give_terminal_back);
  // SIGABRT too: an uncaught exception or a broken invariant leaves no terminal in raw mode.
  sigaction(SIGABRT, &action, nullptr);
  // No SA_RESTART: a key wait wakes up and draws the screen anew.
  action.sa_flags = 0;
  action.sa_handler = on_size_change;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = on_resume;
  sigaction(SIGCONT, &action, nullptr);
}

TerminalSize size_of(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_row, size.ws_col};
}

// The model is the screen, as video memory is: every operation writes its cells at once. The
// terminal is shown what changed at the ticks of the tool's block reads and writes, no sooner
// than kFrameMs after the last frame, and at once before every wait: a key, a read of an input
// that is not a regular file, the end.
class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(int fd) : fd_(fd), size_(size_of(fd)) {
    session.screen_fd = fd;
    active_display = this;
    install_hooks();
  }
  ~TerminalDisplay() override {
    finish();
    if (active_display == this) active_display = nullptr;
  }

  void clear_screen() override {
    wanted_.clear();
    dirty_ = true;
  }
  void locate(int row, int column) override {
    wanted_.locate(row, column);
    dirty_ = true;
  }
  void show(std::string_view text, bool fit, bool line_end) override {
    wanted_.show(text, fit, line_end);
    dirty_ = true;
  }
  void report(std::string_view bytes) override {
    wanted_.report(bytes);
    dirty_ = true;
  }
  void beep() override {
    wanted_.beep();
    dirty_ = true;
  }
  bool labels_shown() const override { return wanted_.labels_shown(); }
  void toggle_labels() override {
    wanted_.toggle_labels();
    dirty_ = true;
  }

  void edit_begin() override {
    wanted_.edit_begin();
    refresh();
  }
  void edit_show(const LineEditor& editor) override {
    wanted_.edit_show(editor.line(), editor.edit_place(), editor.insert_mode());
    refresh();
  }
  void edit_end(const LineEditor& editor) override {
    wanted_.edit_end(editor.line());
    dirty_ = true;
  }
  void edit_break(const LineEditor& editor) override {
    wanted_.edit_break(editor.line());
    refresh();
  }

  void flush() override {
    if (dirty_ || size_changed || resumed) refresh();
  }
  void tick() override {
    if (size_changed || resumed ||
        (dirty_ && Clock::now() - last_frame_ >= std::chrono::milliseconds(kFrameMs))) {
      refresh();
    }
  }

  /// The cursor while a key is awaited outside the prompt's line.
  void set_cursor_look(CursorLook look) {
    wanted_.set_cursor_look(look);
    refresh();
  }

  void hand_back() override { finish(); }

  /// The last frame, then the terminal handed back below what the tool showed.
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (dirty_ || !drawn_ || size_changed || resumed) refresh();
    write_all(fd_, render_leave(shown_, size_));
    session.leave_length[0] = session.leave_length[1] = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void refresh() {
    dirty_ = false;
    // Both flags are taken, whatever the first one says.
    const bool size_changed_now = size_changed.exchange(false);
    const bool resumed_now = resumed.exchange(false);
    if (size_changed_now || resumed_now) {
      size_ = size_of(fd_);
      drawn_ = false;
    }
    write_all(fd_, drawn_ ? render(shown_, wanted_, size_) : render_first(wanted_, size_));
    drawn_ = true;
    shown_ = wanted_;
    keep_leave_ready();
    last_frame_ = Clock::now();
  }

  void keep_leave_ready() {
    const std::string leave = render_leave(shown_, size_);
    const int next = 1 - session.leave_current;
    if (leave.size() > sizeof session.leave[next]) return;
    std::memcpy(session.leave[next], leave.data(), leave.size());
    session.leave_length[next] = leave.size();
    session.leave_current = next;
  }

  int fd_;
  TerminalSize size_;
  Screen wanted_;  // what the tool has put on the screen
  Screen shown_;   // what the terminal shows
  bool drawn_ = false;
  bool dirty_ = false;
  bool finished_ = false;
  Clock::time_point last_frame_;
};

class TerminalKeys final : public KeySource {
 public:
  explicit TerminalKeys(int fd)
      : fd_(fd), decoder_([this](Key key) { keys_.push_back(key); }, erase_byte(fd)) {
    enter_raw_mode();
    install_hooks();
  }
  ~TerminalKeys() override { hand_back(); }

  // Keys typed while the tool ran were for the tool: they are dropped, not run by the shell.
  void hand_back() override {
    if (session.raw && session.keys_fd == fd_) {
      tcsetattr(fd_, TCSAFLUSH, &session.saved);
      session.raw = false;
    }
  }

  std::optional<Key> next() override {
    if (keys_.empty()) {
      if (active_display != nullptr) active_display->flush();
      if (!read_until_key()) return std::nullopt;
    }
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void discard_typeahead() override {
    tcflush(fd_, TCIFLUSH);
    keys_.clear();
    decoder_.reset();
  }

  void wait_any_key() override {
    pause_ms(kWaitPauseMs);
    discard_typeahead();
    // The cursor shows once keys count.
    if (active_display != nullptr) active_display->set_cursor_look(CursorLook::underline);
    // One key: its first byte, and the rest of its sequence as it comes in.
    if (wait_readable(-1)) {
      unsigned char bytes[64];
      while (read(fd_, bytes, sizeof bytes) > 0 && wait_readable(KeyDecoder::kEscapeWaitMs)) {
      }
    }
    discard_typeahead();
    if (active_display != nullptr) active_display->set_cursor_look(CursorLook::hidden);
  }

 private:
  static unsigned char erase_byte(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return 0x7F;
    const cc_t erase = settings.c_cc[VERASE];
    return erase == _POSIX_VDISABLE || erase == 0 ? 0x7F : erase;
  }

  void enter_raw_mode() {
    if (session.raw || tcgetattr(fd_, &session.saved) != 0) return;
    termios raw = session.saved;
    // Every key comes in as its bytes, at once: no echo, no signals from Ctrl+C or Ctrl+Z,
    // no Ctrl+S/Ctrl+Q flow control, no Ctrl+V quoting, CR kept apart from LF.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSADRAIN, &raw) != 0) return;
    session.keys_fd = fd_;
    session.raw_mode = raw;
    session.raw = true;
  }

  // False on a timeout; true when a byte can be read, or the terminal is gone.
  bool wait_readable(int timeout_ms) {
    pollfd watch{fd_, POLLIN, 0};
    for (;;) {
      const int ready = poll(&watch, 1, timeout_ms);
      if (ready > 0) return true;
      if (ready == 0) return false;
      if (errno != EINTR) return true;
      if (active_display != nullptr) active_display->flush();
    }
  }

  // False when the terminal has gone away.
  bool read_until_key() {
    while (keys_.empty()) {
      if (!wait_readable(decoder_.pending() ? KeyDecoder::kEscapeWaitMs : -1)) {
        decoder_.quiet(KeyDecoder::kEscapeWaitMs);
        continue;
      }
      unsigned char bytes[64];
      const ssize_t count = read(fd_, bytes, sizeof bytes);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) return false;
      for (ssize_t i = 0; i < count; ++i) decoder_.add(bytes[i]);
    }
    return true;
  }

  int fd_;
  std::deque<Key> keys_;
  KeyDecoder decoder_;
};

}  // namespace

std::unique_ptr<Display> make_terminal_display(int fd) {
  return std::make_unique<TerminalDisplay>(fd);
}

std::unique_ptr<KeySource> make_terminal_keys(int fd) {
  return std::make_unique<TerminalKeys>(fd);
}
