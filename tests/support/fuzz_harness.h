// Runs a whole tool inside a fuzz target, and its line handling over bytes in memory, so the
// two can be compared: the same lines, the same way out.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "display.h"
#include "export_lines.h"
#include "failure.h"
#include "in_process.h"
#include "report.h"
#include "line_reader.h"

namespace fuzz {

/// Ends the target with a message: what a crash would show, without a crash's noise.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

/// What a converter's line handling writes, as the bytes of the file it would make.
class MemoryOutput : public ConversionOutput {
 public:
  void write_line(std::string_view line) override {
    bytes.append(line);
    bytes.append("\r\n");
  }
  void show_count(Int) override {}
  std::string bytes;
};

inline std::string read_file(const std::string& name, bool* exists = nullptr) {
  std::string bytes;
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (exists) *exists = fd >= 0;
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

inline void write_file(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) finding("cannot write " + name);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    finding("cannot write " + name);
  }
  ::close(fd);
}

/// Removes every file of the current folder but the harness's own (".keys", ".screen") and
/// the folders, so that no file of an earlier run is found under a name in other letters.
inline void clear_folder() {
  DIR* folder = ::opendir(".");
  if (folder == nullptr) finding("cannot list the folder");
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.' && entry->d_type != DT_DIR) names.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& name : names) ::unlink(name.c_str());
}

/// The bytes of the file that a name in any letter case reaches in the current folder.
inline std::string read_file_any_case(const std::string& name, bool* exists = nullptr) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  DIR* folder = ::opendir(".");
  std::string found = name;
  while (const dirent* entry = folder ? ::readdir(folder) : nullptr) {
    const std::string_view other = entry->d_name;
    if (other.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < other.size() && same; ++i) same = upper(other[i]) == upper(name[i]);
    if (same) found = other;
  }
  if (folder) ::closedir(folder);
  return read_file(found, exists);
}

using test_support::report_message;

/// How a run ended: the exit status (-1 when the code returned), and the report's message.
struct Outcome {
  int status = -1;
  std::string message;
};

/// The whole tool in this process: keys on standard input from a file, the screen into a file,
/// the files in a folder of the target's own, the exit an exception.
class ToolRun {
 public:
  /// Once per target: a fresh folder to work in (under $TMPDIR, else /tmp), made the current
  /// directory.
  static void enter_own_folder(const char* tool) {
    const char* const tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tool + "_XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) {
      finding("no folder to work in");
    }
    set_exit_hook([](int status) { throw ToolEnded{status}; });
  }

  /// Runs the tool's main, without arguments, with the keys typed; the screen it wrote is kept
  /// in `screen`.
  static Outcome run(int (*tool_main)(int, char**), std::string_view keys, std::string& screen) {
    write_file(".keys", keys);
    const int keys_fd = ::open(".keys", O_RDONLY);
    const int screen_fd = ::open(".screen", O_RDWR | O_CREAT | O_TRUNC, 0644);
    const int saved_in = ::dup(STDIN_FILENO);
    const int saved_out = ::dup(STDOUT_FILENO);
    ::dup2(keys_fd, STDIN_FILENO);
    ::dup2(screen_fd, STDOUT_FILENO);
    Outcome outcome;
    char program[] = "tool";
    char* arguments[] = {program, nullptr};
    try {
      tool_main(1, arguments);
    } catch (const ToolEnded& ended) {
      outcome.status = ended.status;
    }
    // The console goes back to the streams before the descriptors it wrote to go back.
    use_console(make_stream_display(saved_out), make_stream_keys(-1), false, false);
    ::dup2(saved_in, STDIN_FILENO);
    ::dup2(saved_out, STDOUT_FILENO);
    for (int fd : {keys_fd, screen_fd, saved_in, saved_out}) ::close(fd);
    screen = read_file(".screen");
    if (outcome.status == 255) outcome.message = report_message(screen);
    return outcome;
  }
};

/// Bytes in memory, handed out in pieces of the sizes given in turn (0 stands for a full
/// buffer), so a line can break across fills anywhere.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string_view bytes, std::vector<size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}
  Error fill(char* buffer, size_t capacity, size_t& got) override {
    size_t want = sizes_.empty() ? capacity : sizes_[turn_++ % sizes_.size()];
    if (want == 0 || want > capacity) want = capacity;
    got = std::min(want, bytes_.size() - place_);
    std::copy_n(bytes_.data() + place_, got, buffer);
    place_ += got;
    return kNoError;
  }

 private:
  std::string_view bytes_;
  std::vector<size_t> sizes_;
  size_t turn_ = 0;
  size_t place_ = 0;
};

/// Fill sizes drawn from the bytes themselves, so one input always reads the same way.
inline std::vector<size_t> fill_sizes_of(std::string_view bytes) {
  std::vector<size_t> sizes;
  unsigned hash = 2166136261u;
  for (unsigned char c : bytes.substr(0, 64)) hash = (hash ^ c) * 16777619u;
  for (int i = 0; i < 7; ++i) {
    sizes.push_back(hash % 5 == 0 ? 0 : 1 + hash % 600);
    hash = hash * 1103515245u + 12345u;
  }
  return sizes;
}

/// A screen that keeps only the failure report, for the runs in memory.
class ReportDisplay : public Display {
 public:
  explicit ReportDisplay(std::string& report) : report_(&report) {}
  void clear_screen() override {}
  void locate(int, int) override {}
  void show(std::string_view, bool, bool) override {}
  void report(std::string_view bytes) override { report_->append(bytes); }
  void beep() override {}
  bool labels_shown() const override { return false; }
  void toggle_labels() override {}
  void edit_begin() override {}
  void edit_show(const LineEditor&) override {}
  void edit_end(const LineEditor&) override {}
  void edit_break(const LineEditor&) override {}
  void flush() override {}
  void tick() override {}

 private:
  std::string* report_;
};

/// Runs `code` with the report kept in memory; the outcome as for the whole tool.
template <class F>
Outcome run_in_memory(F&& code) {
  std::string report;
  use_console(std::make_unique<ReportDisplay>(report), make_stream_keys(-1), false, false);
  Outcome outcome;
  try {
    code();
  } catch (const ToolEnded& ended) {
    outcome.status = ended.status;
  }
  use_console(make_stream_display(STDOUT_FILENO), make_stream_keys(-1), false, false);
  outcome.message = report_message(report);
  return outcome;
}

/// Every line of a reader, each handed to `take`; a failed read stops as read_line does.
template <class Take>
void each_line(LineReader& reader, Take&& take) {
  Text line;
  for (;;) {
    bool end = false;
    if (Error e = reader.at_end(end)) failure_stop(e);
    if (end) return;
    if (Error e = reader.next(line)) failure_stop(e);
    take(line);
  }
}

inline bool one_of(const std::string& message, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed) {
    if (message == a) return true;
  }
  return false;
}

}  // namespace fuzz
