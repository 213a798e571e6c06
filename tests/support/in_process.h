// Runs layer operations, or a whole tool, in the test process: the exit becomes an exception,
// the screen a text in memory and the keyboard bytes in memory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "channels.h"
#include "console.h"
#include "failure.h"
#include "report.h"

struct ToolEnded {
  int status;
};

/// Screen output as the stream display writes it, read back from a pipe-free temp file.
class InProcess {
 public:
  explicit InProcess(std::string keys = "") {
    char name[] = "/tmp/in_process_screen_XXXXXX";
    screen_fd_ = ::mkstemp(name);
    ::unlink(name);
    keys_path_ = std::string(name) + ".keys";
    const int keys_fd = ::open(keys_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    (void)!::write(keys_fd, keys.data(), keys.size());
    ::lseek(keys_fd, 0, SEEK_SET);
    ::unlink(keys_path_.c_str());
    keys_fd_ = keys_fd;
    set_exit_hook([](int status) { throw ToolEnded{status}; });
    use_console(make_stream_display(screen_fd_), make_stream_keys(keys_fd_), false, false);
  }
  ~InProcess() {
    close_every_channel(nullptr);
    use_console(make_stream_display(STDOUT_FILENO), make_stream_keys(STDIN_FILENO), false, false);
    set_exit_hook(nullptr);
    ::close(screen_fd_);
    ::close(keys_fd_);
  }

  /// Runs f; the exit status it ended with, or -1 when it returned.
  template <class F>
  int run(F&& f) {
    try {
      std::forward<F>(f)();
      return -1;
    } catch (const ToolEnded& ended) {
      return ended.status;
    }
  }

  /// Everything written to the screen so far.
  std::string screen() {
    display().flush();
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(screen_fd_, buffer, sizeof buffer, at);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    return bytes;
  }

 private:
  int screen_fd_ = -1;
  int keys_fd_ = -1;
  std::string keys_path_;
};

/// The message of the failure stop that f ends in ("Illegal function call"); the empty text
/// when f returns; "exit status N" when it ends in another way.
inline std::string stop_message(const std::function<void()>& f) {
  InProcess tool;
  const int status = tool.run(f);
  if (status == -1) return "";
  if (status != 255) return "exit status " + std::to_string(status);
  const std::string message = test_support::report_message(tool.screen());
  return message.empty() ? "unreadable report: " + printable(tool.screen()) : message;
}
