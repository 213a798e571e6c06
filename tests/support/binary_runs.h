// Runs the real tool binaries in a folder of their own, with keys on standard input, and
// reports how each run ended: its exit status, the message of its failure report and the
// bytes of its import file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"
#include "hand_over.h"
#include "report.h"
#include "text.h"

namespace faults {

namespace fs = std::filesystem;

using test_support::contents;
using test_support::put_file;
using test_support::report_message;

/// One tool as a run sees it. Every run happens in a folder that holds the input "IN.TXT"; the
/// import file goes to the subfolder `output_folder`, where a test can put a small disk.
struct Tool {
  std::string name;        // "orifeed1"
  std::string binary;
  std::string run_in;      // the current directory of the run, relative to its folder
  std::string keys;        // what is typed at the prompt
  std::string output_folder;
  std::string output_name;
  std::string settings;    // MIRFEED.CFG, for the one tool that reads it

  fs::path output_in(const fs::path& folder) const { return folder / output_folder / output_name; }

  /// Lays out the folder: input, settings, the output folder.
  void prepare(const fs::path& folder, std::string_view input) const {
    fs::create_directories(folder / output_folder);
    put_file(folder / "IN.TXT", input);
    if (!settings.empty()) put_file(folder / "MIRFEED.CFG", settings);
  }
};

/// The three tools as this build made them. INETFEED is left out where the drive C: of the
/// build is not a folder of the run's own.
inline std::vector<Tool> tools() {
  std::vector<Tool> all;
#ifdef ORIFEED1_BINARY
  // mail.in is written in the current directory, so the run stands in the output folder.
  all.push_back({"orifeed1", ORIFEED1_BINARY, "out", "..\\IN.TXT\r", "out", "mail.in", ""});
#endif
#ifdef MIRFEED1_BINARY
  all.push_back({"mirfeed1", MIRFEED1_BINARY, ".", "IN.TXT\r", "out", "OUT.IMP",
                 "#CB-CALL\r\nNL14AB\r\n#OUTPUT\r\nout\\OUT.IMP\r\n#ROUTE\r\nMIRNET.NLD.EU\r\n"
                 "#TEXTHEADER\r\nA text header line\r\n"});
#endif
#ifdef INETFEED_BINARY
  if (std::string_view(DRIVE_C_DIR) == "drive_c") {
    all.push_back({"inetfeed", INETFEED_BINARY, ".", "IN.TXT\r", "drive_c/MAIL", "mail.in", ""});
  }
#endif
  return all;
}

struct Ended {
  int status = -1;      // the exit status, or 128 + the signal that ended the run
  std::string screen;   // standard output
  std::string errors;   // standard error: a sanitizer's report, if any
  std::string message;  // of the failure report, when the status is 255
};

inline int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// In the child: the run's folder, keys on standard input, the two output pipes. A run whose
// current folder is removed stands in it as it is removed.
[[noreturn]] inline void become_tool(const Tool& tool, const fs::path& folder, int keys_fd,
                                     int out_fd, int err_fd, std::optional<rlim_t> file_limit,
                                     bool current_folder_removed = false) {
  ::dup2(keys_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (::chdir((folder / tool.run_in).c_str()) != 0) ::_exit(120);
  if (current_folder_removed && ::rmdir((folder / tool.run_in).c_str()) != 0) ::_exit(120);
  if (file_limit) {
    const rlimit limit{*file_limit, *file_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
  }
  ::execl(tool.binary.c_str(), tool.binary.c_str(), static_cast<char*>(nullptr));
  ::_exit(122);
}

inline int keys_file(const Tool& tool, const fs::path& folder) {
  const fs::path path = folder / ".keys";
  put_file(path, tool.keys);
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Reads both pipes to their ends; the child may write more than a pipe holds.
inline void drain(int out_fd, int err_fd, Ended& ended) {
  pollfd pipes[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {&ended.screen, &ended.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (::poll(pipes, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(pipes[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(pipes[i].fd);
        pipes[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

/// Runs the tool in `folder` to its end, with a file-size limit when one is given.
inline Ended run(const Tool& tool, const fs::path& folder,
                 std::optional<rlim_t> file_limit = std::nullopt,
                 bool current_folder_removed = false) {
  const int keys_fd = keys_file(tool, folder);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    become_tool(tool, folder, keys_fd, out[1], err[1], file_limit, current_folder_removed);
  }
  ::close(keys_fd);
  ::close(out[1]);
  ::close(err[1]);
  Ended ended;
  drain(out[0], err[0], ended);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  ended.status = status_of(wait_status);
  if (ended.status == 255) ended.message = report_message(ended.screen);
  return ended;
}

/// Which call of the tool a run is stopped at: its n-th read of a file, or its n-th write.
struct StopAt {
  long system_call;  // SYS_read or SYS_write
  fs::path file;     // the file that call is for, or whose temporary file it is for
  int nth;           // 1 for the first
};

/// True when `written` is the file, or a temporary file in its folder that is to take its name.
inline bool is_file_or_its_temporary(const fs::path& written, const fs::path& file) {
  return written == file ||
         (written.parent_path() == file.parent_path() &&
          is_temporary_of(written.filename().string(), file.filename().string()));
}

/// How a run stopped at a call went.
struct StoppedRun {
  bool traced = false;     // false where the system does not let a process be traced
  bool call_came = false;  // the call came, and the file system was changed under it
  Ended ended;
};

/// Runs the tool traced; when it is about to make the call of `at`, `act` changes the file
/// system under it, and the tool then runs on to its end untraced.
inline StoppedRun run_stopped(const Tool& tool, const fs::path& folder, StopAt at,
                              const std::function<void()>& act) {
  const int keys_fd = keys_file(tool, folder);
  const fs::path screen = folder / ".screen";
  const fs::path errors = folder / ".errors";
  const int out_fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const fs::path target = fs::weakly_canonical(at.file);
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(123);
    ::raise(SIGSTOP);
    become_tool(tool, folder, keys_fd, out_fd, err_fd, std::nullopt);
  }
  ::close(keys_fd);
  ::close(out_fd);
  ::close(err_fd);

  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  bool acted = false;
  const bool traced = WIFSTOPPED(wait_status);
  if (traced) {
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int calls = 0;
    int pass_signal = 0;
    for (;;) {
      if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(
                                                       static_cast<long>(pass_signal))) != 0) {
        break;
      }
      pass_signal = 0;
      if (::waitpid(child, &wait_status, 0) < 0 || !WIFSTOPPED(wait_status)) break;
      if (WSTOPSIG(wait_status) != (SIGTRAP | 0x80)) {
        if (WSTOPSIG(wait_status) != SIGSTOP && WSTOPSIG(wait_status) != SIGTRAP) {
          pass_signal = WSTOPSIG(wait_status);
        }
        continue;
      }
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info),
                   &info) <= 0 ||
          info.op != PTRACE_SYSCALL_INFO_ENTRY ||
          static_cast<long>(info.entry.nr) != at.system_call) {
        continue;
      }
      const fs::path fd_link =
          "/proc/" + std::to_string(child) + "/fd/" + std::to_string(info.entry.args[0]);
      std::error_code error;
      if (!is_file_or_its_temporary(fs::read_symlink(fd_link, error), target) ||
          ++calls < at.nth) {
        continue;
      }
      act();
      acted = true;
      ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
      break;
    }
    if (WIFSTOPPED(wait_status) || acted) ::waitpid(child, &wait_status, 0);
  }
  StoppedRun stopped{traced, acted, {}};
  stopped.ended.status = status_of(wait_status);
  stopped.ended.screen = contents(screen);
  stopped.ended.errors = contents(errors);
  if (stopped.ended.status == 255) stopped.ended.message = report_message(stopped.ended.screen);
  return stopped;
}

/// A fresh folder for each test, removed again afterwards.
class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

/// A tmpfs of the given size mounted at a folder, as long as this lives; mounted() is false
/// where this machine does not let one be mounted.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, int kilobytes) : at_(at) {
    fs::create_directories(at);
    const std::string command = "mount -t tmpfs -o size=" + std::to_string(kilobytes) +
                                "k tmpfs '" + at.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) (void)!std::system(("umount '" + at_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

/// Bytes shown readably in a trace: the first `count` of them.
inline std::string shown(std::string_view bytes, size_t count = 120) {
  std::string out = printable(bytes.substr(0, count));
  if (bytes.size() > count) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

}  // namespace faults
