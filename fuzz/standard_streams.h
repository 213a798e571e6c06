// Standard input from a file, standard output and standard error into files of their own, for
// the length of one call of a program run in the fuzz target's process; the real ones after.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class StandardStreams {
 public:
  StandardStreams() : out_fd_(capture_file()), err_fd_(capture_file()) {}

  /// Calls `program` with standard input from `input` and the two outputs captured; what they
  /// took is then in out() and err().
  template <typename Program>
  auto run(const char* input, Program&& program) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (const int fd : {out_fd_, err_fd_}) {
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    }
    const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
    const int in = ::open(input, O_RDONLY);
    if (in < 0) std::abort();
    ::dup2(in, 0);
    ::close(in);
    ::dup2(out_fd_, 1);
    ::dup2(err_fd_, 2);
    std::clearerr(stdout);
    struct GiveBack {
      const int* saved;
      ~GiveBack() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
          ::dup2(saved[fd], fd);
          ::close(saved[fd]);
        }
      }
    } give_back{saved};
    return program();
  }

  std::string out() const { return read_back(out_fd_); }
  std::string err() const { return read_back(err_fd_); }

 private:
  static int capture_file() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/standard_stream_XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::unlink(name.c_str());
    return fd;
  }

  static std::string read_back(int fd) {
    std::string bytes;
    char buffer[1 << 14];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    return bytes;
  }

  int out_fd_;
  int err_fd_;
};
