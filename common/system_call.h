// What the two files that call the operating system share: a call made again when a signal
// interrupted it, the one table from errno to error numbers, and the reason of the last failure.
#pragma once

#include <cerrno>
#include <string>

#include "errors.h"

namespace files {
struct OpenFile;
}

namespace files::system_call {

/// Makes the call again for as long as it fails with EINTR and `go_on()` holds; gives its last
/// result. Every call retried here gives -1 on failure.
template <typename Call, typename GoOn>
auto retrying(Call call, GoOn go_on) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR || !go_on()) return result;
  }
}

template <typename Call>
auto retrying(Call call) {
  return retrying(call, [] { return true; });
}

/// What a failed call was doing: it picks the error number of some errno values.
enum class Doing { opening, creating, reading, writing };

/// The error number of a call that failed with `number`, whose text becomes the reason of the
/// failure.
Error error_of(int number, Doing doing);

/// The reason of a failure that the system's words would not explain.
void set_failure_reason(std::string reason);

/// Takes the lock (LOCK_SH or LOCK_EX) of a descriptor just opened and records what it is;
/// closes it on failure. A folder is refused; only a regular file is locked.
Error finish_open(int fd, int lock, OpenFile& file);

}  // namespace files::system_call
