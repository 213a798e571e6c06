// The operating-system side of a delivery: the mail box's lock, the import file's replacement,
// the batches read and archived. What to do is decided in delivery.h.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>


/// The lock file the mail box honours beside its import file. The mail box creates it (empty)
/// while it takes one message and removes it after; while it stands, the mail box does not read
/// the import file. A lock this program takes holds its name and process id, and the process
/// holds an flock on it for as long as it lives, so that the next delivery can tell a lock
/// whose process has gone (killed, say) and remove it.
class MailboxLock {
 public:
  MailboxLock() = default;
  MailboxLock(const MailboxLock&) = delete;
  MailboxLock& operator=(const MailboxLock&) = delete;
  ~MailboxLock() { release(); }

  enum class Result { taken, timed_out, failed };
  /// Takes the lock `name` in `folder`, waiting for one that stands until `deadline`; a lock
  /// of a delivery whose process has gone is removed. On timed_out, `holder` says whose lock
  /// stands; on failed, `why` says what the system refused.
  Result take(const std::string& folder, const std::string& name,
              std::chrono::steady_clock::time_point deadline, std::string& holder,
              std::string& why);
  /// Removes the lock, if it still is the one taken. Safe to call more than once.
  void release();

 private:
  int folder_fd_ = -1;
  int fd_ = -1;
  std::string name_;
};

/// The import file opened to be replaced: what stands in it now, and the name of the file
/// beside it that takes its name once the new bytes are written and synced. That name ends in
/// the batch's own tag, so that a delivery stopped before the rename leaves a trace of that
/// batch: ".mail.in.deliver.<tag>".
struct ImportReplacement {
  int folder_fd = -1;
  std::string name;        ///< the import file's name in its folder
  std::string temporary;   ///< the new file's name while it is written
  std::string standing;    ///< the import file's bytes now; empty when there is none
  bool unfinished = false; ///< a delivery of this batch stopped before its rename left its file
  unsigned mode = 0;       ///< given to the new file: the import file's, or 0666 less the umask
  bool keeps_owner = false;
  unsigned owner = 0, group = 0;
};

/// Opens the import file `path` to be replaced with a batch of this tag; false with the reason.
bool open_import(const std::string& path, std::string_view tag, ImportReplacement& import,
                 std::string& why);
/// Writes what stands and `batch` behind it to the new file, syncs it, calls `before_rename`
/// (which may refuse, with its reason), renames the file over the import file and syncs the
/// folder. False with the reason; the import file is then as it was.
bool replace_import(ImportReplacement& import, std::string_view batch,
                    const std::function<bool(std::string& why)>& before_rename, std::string& why);
/// Lets go of the import file's folder.
void close_import(ImportReplacement& import);

/// The whole content of a regular file; false with the reason.
bool read_whole(const std::string& path, std::string& content, std::string& why);

/// True when both names reach the same file.
bool same_file(const std::string& a, const std::string& b);

/// True when something stands at the path (a symbolic link counts, whatever it points to).
bool exists(const std::string& path);

/// True when the path names an existing folder.
bool is_folder(const std::string& path);

/// Adds `line` to the record file `path` and syncs it; false with the reason.
bool append_record(const std::string& path, std::string_view line, std::string& why);

/// Moves `batch` into `folder` under `name`, never over another file that stands there (false
/// with `taken` set then); across file systems by a synced copy. False with the reason otherwise.
bool move_into(const std::string& batch, const std::string& folder, const std::string& name,
               bool& taken, std::string& why);

/// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT are noted, not obeyed at once, so that the
/// lock is let go first.
void watch_stop_signals();
/// The stop signal noted, or 0.
int stop_signal();
/// Ends the process by that signal.
[[noreturn]] void end_by(int signal_number);

/// Sleeps, cut short by a stop signal.
void pause_for(std::chrono::milliseconds time);
