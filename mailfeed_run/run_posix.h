// The operating-system side of a feed's run: the feed's lock, the export opened once and taken,
// private files written whole, the tools run as child processes, the BID history under its
// lock. What to do is decided in run_steps.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_steps.h"

/// A descriptor that closes itself.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

/// The system's words for an error number.
std::string system_reason(int error_number);

/// The feed's lock: an flock on `path`, created private, held by the run and the programs it
/// starts. `busy` when another run holds it.
enum class LockResult { taken, busy, failed };
LockResult lock_feed(const std::string& path, Descriptor& lock, std::string& why);

/// The export opened once: no symbolic link followed, a FIFO or device never waited on.
struct OpenedExport {
  enum class Kind { missing, regular, not_regular, failed } kind = Kind::missing;
  Descriptor fd;
  FileState state;
  std::string what;  ///< for not_regular: "a symbolic link", "a FIFO", ...
  std::string why;   ///< for failed
};
OpenedExport open_export(const std::string& path);

/// The state of the open file, or of the name itself (a link not followed).
FileState state_of(int fd);
std::optional<FileState> state_of_name(const std::string& path);

/// The whole content of the open file, read from its start.
bool read_descriptor(int fd, std::string& bytes, std::string& why);
/// The whole content of a regular file; false with the reason. A symbolic link is followed
/// only when `follow_link` (the operator's own settings, never a file an exporter can reach).
bool read_file(const std::string& path, std::string& bytes, std::string& why,
               bool follow_link = false);
/// Writes `bytes` as a new private file `path`: written beside it, synced, renamed to its name
/// (never over a file that stands there), the folder synced. False with the reason.
bool write_file(const std::string& path, std::string_view bytes, std::string& why);
/// Renames, never over a file that stands at `to`, and syncs the folder. False with the reason.
bool rename_new(const std::string& from, const std::string& to, std::string& why);
/// Moves a file into another folder, by a synced copy where the folders are on two file
/// systems; never over a file that stands there.
bool move_file(const std::string& from, const std::string& to, std::string& why);
/// Removes a name; false with the reason.
bool remove_name(const std::string& path, std::string& why);
/// A hard link `to` of `from`.
bool link_file(const std::string& from, const std::string& to, std::string& why);
/// Makes the folder (private) where it is missing; a link standing there is refused.
bool make_folder(const std::string& path, std::string& why);
/// Removes the folder and everything in it, links not followed.
void remove_tree(const std::string& path);
/// The names in a folder, sorted; empty when it is none.
std::vector<std::string> names_in(const std::string& folder);
/// True when both paths name the same folder or file.
bool same_file(const std::string& a, const std::string& b);

/// From now on SIGINT, SIGTERM and SIGHUP are noted (and handed on to a child that runs), so
/// that the run ends where it stands with its export kept.
void watch_stop_signals();
/// The stop signal noted, or 0.
int stop_signal();
/// Sleeps; a stop signal cuts it short.
void pause_for_ms(int ms);

/// Runs `argv` (argv[0] a path) in `folder` with `environment` added to the run's own, standard
/// input /dev/null, standard output and error to `output`. Never through a shell.
ChildEnd run_child(const std::vector<std::string>& argv, const std::string& folder,
                   const std::vector<std::string>& environment, int output);

/// The BID history of an import file, held under its lock from open to close, so that the runs
/// of several feeds into one import file take their turns.
class History {
 public:
  /// Opens (creating it private) and locks `path`, waiting for another run's turn.
  bool open(const std::string& path, std::string& why);
  /// Its content now.
  bool read(std::string& content, std::string& why);
  /// Adds the lines and syncs them.
  bool add(std::string_view lines, std::string& why);

 private:
  Descriptor fd_;
};

/// The program's own path, for the tools beside it.
std::string own_path();
