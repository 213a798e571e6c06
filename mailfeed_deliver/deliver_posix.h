// The operating-system side of a delivery: the mail box's lock, the import file's replacement,
// the batches read and archived. What to do is decided in delivery.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "delivery.h"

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

/// A batch opened for reading, held from its first look to its delivery and read in pieces,
/// so that a batch of any size takes no more memory than one piece.
class BatchFile {
 public:
  BatchFile() = default;
  BatchFile(const BatchFile&) = delete;
  BatchFile& operator=(const BatchFile&) = delete;
  BatchFile(BatchFile&& other) noexcept;
  ~BatchFile();

  /// Opens the regular file `path`; false with the reason.
  bool open(const std::string& path, std::string& why);
  /// Gives the file's bytes from its start, a piece at a time; false with the reason.
  bool read(const std::function<void(std::string_view piece)>& take, std::string& why) const;
  std::uint64_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

/// The import file opened to be replaced, held as the lock is: what stands in it now (held
/// open, read in pieces), and the new file beside it that takes its name once the new bytes
/// are written and synced. That file's name ends in the batch's own tag, so that a delivery
/// stopped before the rename leaves a trace of that batch: ".mail.in.deliver.<tag>". Lets go
/// of everything it holds when it goes.
class ImportReplacement {
 public:
  ImportReplacement() = default;
  ImportReplacement(const ImportReplacement&) = delete;
  ImportReplacement& operator=(const ImportReplacement&) = delete;
  ~ImportReplacement();

  /// Opens the import file `path` (nothing need stand there yet); false with the reason.
  bool open(const std::string& path, std::string& why);
  /// True when a delivery of the batch with this tag stopped before its rename left its file.
  bool unfinished(std::string_view tag) const;
  /// Gives what stands in the import file now, a piece at a time; false with the reason.
  bool read_standing(const std::function<void(std::string_view piece)>& take, std::string& why) const;
  /// Writes what stands and the batch behind it to the batch's new file (tag `tag`), checking
  /// that the batch still has the fingerprint `expected`, syncs it, calls `before_rename`
  /// (which may refuse, with its reason), renames the file over the import file and syncs the
  /// folder. False with the reason; the import file is then as it was.
  bool replace(std::string_view tag, const BatchFile& batch, const Fingerprint& expected,
               const std::function<bool(std::string& why)>& before_rename, std::string& why);

 private:
  int folder_fd_ = -1;
  int standing_fd_ = -1;   // the import file as it stands, or -1 when there is none
  std::string name_;       // the import file's name in its folder
  unsigned mode_ = 0;      // given to the new file: the import file's, or 0666 less the umask
  bool keeps_owner_ = false;
  unsigned owner_ = 0, group_ = 0;
};

/// The whole content of a small regular file (the archive's record); false with the reason.
bool read_whole(const std::string& path, std::string& content, std::string& why);

/// True when both names reach the same file.
bool same_file(const std::string& a, const std::string& b);

/// True when something stands at the path (a symbolic link counts, whatever it points to).
bool exists(const std::string& path);

/// True only when nothing stands at the path (not when it cannot be looked at).
bool absent(const std::string& path);

/// True when the path names an existing folder.
bool is_folder(const std::string& path);

/// Adds `line` to the record file `path` and syncs it; false with the reason.
bool append_record(const std::string& path, std::string_view line, std::string& why);

/// Moves `batch` into `folder` under `name`, never over another file that stands there (false
/// with `taken` set then); across file systems by a synced copy. False with the reason otherwise.
bool move_into(const std::string& batch, const std::string& folder, const std::string& name,
               bool& taken, std::string& why);
