// A preload library that makes one system call of a run fail as a disk or a file system can:
// FAIL_CALL names the call (read, write, fsync, close, ftruncate, renameat), FAIL_AT the count
// of the first failing call (1: the first), FAIL_ERRNO the error number, FAIL_TIMES how many
// calls in a row fail (0: every one from then on). Only calls on regular files of the program's
// own (descriptor 3 and above) count, renameat every call. Whatever it did is appended to
// FAIL_LOG, one line a failed call.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Plan {
  const char* call = nullptr;
  long at = 0;
  int error = 0;
  long times = 0;
  long seen = 0;
};

Plan& plan() {
  static Plan p = [] {
    Plan made;
    made.call = std::getenv("FAIL_CALL");
    const char* at = std::getenv("FAIL_AT");
    const char* error = std::getenv("FAIL_ERRNO");
    const char* times = std::getenv("FAIL_TIMES");
    made.at = at != nullptr ? std::atol(at) : 0;
    made.error = error != nullptr ? std::atoi(error) : 0;
    made.times = times != nullptr ? std::atol(times) : 0;
    return made;
  }();
  return p;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void note(const char* name, long count, int error) {
  const char* log = std::getenv("FAIL_LOG");
  if (log == nullptr) return;
  static auto real_open = real<int (*)(const char*, int, ...)>("open");
  static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
  static auto real_close = real<int (*)(int)>("close");
  const int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[128];
  const int length = snprintf(line, sizeof line, "%s %ld %s\n", name, count, strerrorname_np(error));
  if (length > 0) (void)!real_write(fd, line, static_cast<size_t>(length));
  real_close(fd);
}

bool counts(int fd) {
  if (fd < 3) return false;
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// True when this call is to fail; errno is then set.
bool fails(const char* name, bool counted) {
  Plan& p = plan();
  if (p.call == nullptr || std::strcmp(p.call, name) != 0 || !counted) return false;
  const long count = ++p.seen;
  if (count < p.at || (p.times > 0 && count >= p.at + p.times)) return false;
  note(name, count, p.error);
  errno = p.error;
  return true;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  if (fails("read", counts(fd))) return -1;
  return next(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fails("write", counts(fd))) return -1;
  return next(fd, buffer, count);
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  if (fails("fsync", counts(fd))) return -1;
  return next(fd);
}

int close(int fd) {
  static auto next = real<int (*)(int)>("close");
  if (fails("close", counts(fd))) {
    next(fd);  // Linux lets the descriptor go even when close reports an error
    return -1;
  }
  return next(fd);
}

int ftruncate(int fd, off_t length) {
  static auto next = real<int (*)(int, off_t)>("ftruncate");
  if (fails("ftruncate", counts(fd))) return -1;
  return next(fd, length);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  if (fails("renameat", true)) return -1;
  return next(from_folder, from, to_folder, to);
}

}  // extern "C"
