// The decisions of one run of a feed: what the tool is given and what its end means, when the
// export is taken, what a batch holds against the import file's BID history, and the one line
// that says what happened. Nothing here calls the operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_check.h"
#include "settings.h"

/// The run's exit statuses.
enum RunStatus : int {
  kDone = 0,               ///< delivered, or nothing to do
  kFailed = 1,             ///< the run failed; the line says where the export is
  kUsage = 2,              ///< a usage or setting error; nothing touched
  kStillWritten = 3,       ///< the export kept changing: left where it is for a later run
  kWrittenAfterTake = 4,   ///< the export was written into after it was taken: kept
  kNoMessage = 65,         ///< the export holds text but no message of the feed's tool
  kNotAFile = 66,          ///< the export is no regular file: refused, nothing delivered
  kBusy = 75,              ///< another run of the feed holds its lock
  kAsRoot = 77,            ///< started as root
};

/// The name of the export in the run folder, the tool's INPUT.
inline constexpr std::string_view kToolInput = "export.txt";
/// mirfeed1's settings in the run folder.
inline constexpr std::string_view kMirfeedSettings = "MIRFEED.CFG";

/// mirfeed1's import file as mirfeed1 itself reads MIRFEED.CFG's bytes `cfg`: the value of
/// its #OUTPUT entry. It must be a plain file name of the run folder, so that no entry can make
/// the tool write past the check and the delivery; otherwise nothing, with `error` set.
std::optional<std::string> mirfeed_output(std::string_view cfg, std::string& error);

/// The file the tool writes in the run folder: mail.in, MAIL/mail.in, or mirfeed1's output.
std::string batch_name(const Settings& settings, std::string_view mirfeed_output);

/// The tool's arguments behind its name.
std::vector<std::string> tool_arguments(const Settings& settings);

/// mailfeed-deliver's command line: the program in BIN, archiving into ARCHIVE, delivering
/// BATCH into the settings' import file.
std::vector<std::string> deliver_command(const Settings& settings, const std::string& bin,
                                         const std::string& archive, const std::string& batch);

/// How a child process ended: its exit status, or the signal that ended it.
struct ChildEnd {
  bool signalled = false;
  int code = 0;
};

/// What a tool's end means for the run.
enum class ToolEnd {
  converted,
  converted_skipping,  ///< inetfeed --fit skipped a mail, and converted the others
  failed,
};
ToolEnd tool_end(const Settings& settings, ChildEnd end);

/// What mailfeed-deliver's end means, by its exit status alone.
enum class DeliverEnd {
  delivered,
  delivered_not_archived,  ///< in the import file; the batch not in the archive
  refused,                 ///< refused for good: the export is kept for the operator
  not_now,                 ///< nothing delivered (lock not had, import not written): retried
  killed,                  ///< the archive's record tells whether it was delivered
};
DeliverEnd deliver_end(ChildEnd end);

/// What tells whether a file changed: which file it is, its size and its times.
struct FileState {
  std::uint64_t device = 0, inode = 0;
  long long size = 0;
  long long modified_ns = 0, changed_ns = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

/// When an export may be taken: once it has stayed unchanged for the settle time. One that is
/// still changing after five settle times is given up for this run.
class Settling {
 public:
  using Clock = std::chrono::steady_clock;
  Settling(int settle_seconds, FileState first, Clock::time_point now);
  enum class Step { wait, take, give_up };
  /// The step, given the file's state at `now`.
  Step look(const FileState& state, Clock::time_point now);
  const FileState& state() const { return last_; }

 private:
  std::chrono::seconds settle_;
  FileState last_;
  Clock::time_point start_, changed_;
};

/// What a batch gives the mail box, read as the mail box reads it after the BIDs `history`.
struct BatchCount {
  long long messages = 0;   ///< the messages the mail box sees
  long long delivered = 0;  ///< the ones it takes
  long long repeats = 0;    ///< the ones it drops for a BID in the history
  long long refused = 0;    ///< the ones it drops or loses for another reason
  std::vector<std::string> bids;  ///< the BIDs of the messages it takes
};
BatchCount count_batch(std::string_view batch, const BidSet& history);

/// The lines to add to an import file's BID history (one BID a line, as mailfeed-check's
/// --seen reads them) for `bids`: those not in `history` yet, each once.
std::string history_lines(const std::vector<std::string>& bids, const BidSet& history);

/// True when the bytes hold something but blanks and line ends: an export of a night
/// without mail is empty.
bool holds_text(std::string_view bytes);

/// The lines of an export: LF, CR LF and a lone CR each end one; bytes behind the last count.
long long line_count(std::string_view bytes);

/// "20270101-205600-4711": a run's time (UTC) and process, in the names of its files.
std::string stamp_of(std::chrono::system_clock::time_point when, long long pid);

/// The name a run gives the export it takes: "host.txt.taken-<stamp>". The old form of the
/// run left such names beside the export too.
std::string taken_name(std::string_view export_name, std::string_view stamp);
/// True when `name` is such a name of the export `export_name`.
bool is_taken_name(std::string_view name, std::string_view export_name);

/// The run's line on standard output: what happened to the export and what is left where.
struct RunReport {
  enum class Kind {
    no_export,       ///< nothing at the export path
    busy,            ///< another run holds the lock (`where` names it)
    not_a_file,      ///< the export is no regular file (`reason` says what it is)
    still_written,   ///< the export kept changing
    quiet_night,     ///< an empty export: archived, nothing delivered
    no_message,      ///< text but no message (`lines` of it)
    delivered,       ///< the batch delivered (`count`)
    not_delivered,   ///< the run failed (`reason`); the export kept or waiting
  };
  Kind kind = Kind::no_export;
  std::string feed, tool, export_file, import_file;
  std::string reason;
  BatchCount count;
  bool skipped = false;       ///< inetfeed --fit skipped mails (they are named in the log)
  long long lines = 0;
  std::string where;          ///< where the export is now
  bool waits = false;         ///< `where` is where the next run finds it
  std::string log;
  std::string also;           ///< a further clause: what went wrong after the delivery
};
std::string outcome_line(const RunReport& outcome);
