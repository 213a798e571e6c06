// The decisions of a delivery into the mail box's import file: the command line, the mail box's
// lock, what to do with a batch given its reading, the archive's record, the report lines.
// Nothing here calls the operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "import_check.h"

/// What the command line asks for.
struct DeliverOptions {
  int wait_seconds = 60;       ///< how long the mail box's lock is waited for
  bool strict = false;         ///< a batch with messages the mail box would drop is refused
  bool quiet = false;          ///< a line only for a batch that is not delivered whole
  std::optional<std::string> archive;  ///< the folder each delivered batch is moved into
  std::vector<std::string> batches;
  std::string import_file;
};

/// The delivery the command line asks for: its options ("wait", "strict", "quiet", "archive")
/// and operands as the shared reading gave them, or what is wrong with them.
std::optional<DeliverOptions> deliver_options(const CommandLine& command, std::string& error);

/// The lock the mail box honours for its import file `import_name` (a name, no folder): the
/// name with its last extension replaced by ".lck", or ".lck" behind a name without one.
/// "mail.in" gives "mail.lck", "MAIL.IN" "MAIL.lck", "mail.x.in" "mail.x.lck".
std::string mailbox_lock_name(std::string_view import_name);

/// The bytes of a lock this program takes: its name and the owner's process id, so that an
/// operator sees whose it is and the next delivery knows it for one of its own.
std::string lock_text(long long pid);

/// Whose a lock is, from its bytes.
struct LockOwner {
  bool ours = false;    ///< taken by a delivery (the mail box's own lock is empty)
  long long pid = 0;    ///< the delivery's process, when ours
};
LockOwner lock_owner(std::string_view bytes);

/// A lock found standing: wait for it, or take it away. Only a delivery's own lock whose
/// process has gone is taken away; the mail box's lock is its own to remove.
enum class LockAction { wait, remove };
LockAction lock_action(const LockOwner& owner, bool owner_running);

/// What the check's reading found in a batch: its summary, and what the message lacks that the
/// file ends inside (a run that stopped leaves such a file).
struct BatchReading {
  CheckSummary summary;
  long long messages = 0;    ///< messages the mail box sees, text between messages not counted
  std::string end_reason;    ///< when the file ends inside a message: why it is lost
};

/// Reads a batch as the mail box will, in pieces of any size: `seen` holds the BIDs taken
/// before it (the import file ahead of it, the batches delivered before it) and takes those of
/// the batch.
class BatchReader {
 public:
  explicit BatchReader(BidSet& seen);
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;
  void add(std::string_view bytes) { check_.add(bytes); }
  /// The end of the batch: what was read.
  BatchReading finish();

 private:
  BatchReading reading_;
  ImportCheck check_;
};

/// The same for a batch held whole.
BatchReading read_batch(std::string_view bytes, BidSet& seen);

/// What becomes of a batch.
struct BatchDecision {
  bool deliver = false;
  std::string refusal;  ///< why not, when not delivered
};
BatchDecision decide_batch(const BatchReading& reading, bool strict,
                           const std::optional<std::string>& delivered_before);

/// A batch's fingerprint: its length and a 64-bit hash of its bytes taken 8 at a time. Records
/// of an earlier version hold a byte-wise FNV-1a hash instead; `fnv` holds that one where it was
/// asked for (fingerprint_of always does), so that a batch they name is still known.
struct Fingerprint {
  std::uint64_t hash = 0;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> fnv;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

/// Takes a batch's bytes in pieces of any size and gives its fingerprint.
class Fingerprinter {
 public:
  explicit Fingerprinter(bool with_fnv = true);
  void add(std::string_view bytes);
  Fingerprint result() const;

 private:
  std::uint64_t hash_;
  std::uint64_t size_ = 0;
  bool with_fnv_;
  std::uint64_t fnv_;
  unsigned char tail_[8] = {};  // the bytes of a word not yet whole
  std::size_t tail_size_ = 0;
};

Fingerprint fingerprint_of(std::string_view bytes);
/// The hash in 16 lower-case hex digits: the batch's tag in the names of its files.
std::string tag_of(const Fingerprint& f);

/// The archive's record of the batches delivered: a line per batch, its fingerprint and the
/// name it was archived under ("v2 <16 hex digits> <size> <name>"). An earlier version wrote
/// "<16 hex digits of FNV-1a> <size> <name>"; such lines still count.
std::string record_line(const Fingerprint& f, std::string_view archived_name);

/// A batch's line in the record: the name it was archived under, and the tag its files bore
/// then (its trace beside the import file among them).
struct RecordEntry {
  std::string archived_name;
  std::string tag;
};
std::optional<RecordEntry> find_record(std::string_view record, const Fingerprint& f);
/// The archived name of a batch with this fingerprint in the record, if it was delivered.
std::optional<std::string> delivered_before(std::string_view record, const Fingerprint& f);
/// True when a line of the earlier version in the record has this size: only then does a
/// batch's fingerprint need its FNV-1a hash.
bool needs_fnv(std::string_view record, std::uint64_t size);

/// The order in which a delivery takes its steps for each batch, under the mail box's lock, so
/// that a delivery killed at any point leaves the batch in the import file once or not at all,
/// and the next delivery of it finishes the work without doing any part twice:
///   1. the batch read whole (its fingerprint, the check's reading) and its fate decided;
///   2. the new import file (what stands, then the batch) written and synced under the
///      batch's trace name ".<import>.deliver.<tag>", the folder synced;
///   3. the batch's line added to the archive's record and synced;
///   4. the trace renamed over the import file, the folder synced;
///   5. the batch moved into the archive (a link, then the old name removed).
/// A later delivery of the same bytes learns from the record, the trace and the archive which
/// step was the last one done: step_for below.
enum class BatchStep {
  deliver,           ///< not recorded: steps 2 to 5
  deliver_recorded,  ///< recorded, its trace still waiting for its rename: steps 2, 4 and 5
  archive_only,      ///< recorded and delivered by a run stopped before step 5 ended: step 5
  refuse,            ///< recorded and archived: offered again; nothing
};
/// `archived_copy` says whether the recorded archive name stands, and `copy_is_the_batch`
/// whether it is the batch file itself (a run stopped while it moved the batch).
BatchStep step_for(bool recorded, bool archived_copy, bool copy_is_the_batch, bool unfinished_file);

/// "export.in.20261226T013005Z": the batch's own name and the time of delivery (UTC); a second
/// `attempt`, for a name in use already, adds ".2", a third ".3", and so on.
std::string archive_name(std::string_view batch_name, std::chrono::system_clock::time_point when,
                         int attempt);

/// The line on standard error for a batch delivered (without the program name and line end);
/// `ahead` messages stood in the import file in front of it, not taken yet.
std::string delivered_line(std::string_view batch, const BatchReading& reading, long long ahead,
                           std::string_view import_file, const std::optional<std::string>& archived);
/// The line for a batch that is refused.
std::string refused_line(std::string_view batch, const BatchDecision& decision);
