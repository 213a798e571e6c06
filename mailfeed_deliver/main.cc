// mailfeed-deliver: adds batches behind the mail box's import file under the mail box's lock.
// What to do with each batch is decided in delivery.cc; deliver_posix.cc touches the files.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check_report.h"
#include "command_line.h"
#include "deliver_posix.h"
#include "delivery.h"
#include "ending_signals.h"
#include "hand_over.h"

namespace {

enum Status {
  kDelivered = 0,
  kRefused = 1,
  kUsage = 2,
  kNoLock = 3,
  kNotWritten = 4,
  kNotArchived = 5,
};

// When several befall a run, the status is the gravest: a batch not archived (delivered all
// the same) is graver than a refusal only.
int gravity(int status) {
  switch (status) {
    case kDelivered: return 0;
    case kRefused: return 1;
    case kNotArchived: return 2;
    case kUsage: return 3;
    case kNoLock: return 4;
    default: return 5;
  }
}

constexpr Option kOptions[] = {
    {"wait", 0, "SECONDS", "wait this long for the mail box's lock (default 60)"},
    {"strict", 0, {}, "refuse a batch with messages the mail box would drop or lose"},
    {"archive", 0, "DIR", "move each delivered batch into DIR; refuse one delivered before"},
    {"quiet", 'q', {}, "a line only for a batch not delivered, or with messages dropped"},
};

const Program kProgram = {
    .name = "mailfeed-deliver",
    .operands = "BATCH... IMPORTFILE",
    .about =
        "Adds each BATCH (an import file a tool wrote) behind the mail box's IMPORTFILE,\n"
        "under the mail box's lock, so that nothing it has not taken yet is lost and it never\n"
        "reads a part. Each batch is read first as mailfeed-check reads it.\n",
    .options = {kOptions},
    .more =
        "Exit status: 0 every batch delivered; 1 a batch refused (not whole, --strict, or\n"
        "delivered before), the others delivered; 2 a usage error; 3 the lock was not had in\n"
        "time (that batch and the ones behind it left where they are); 4 a batch could not be\n"
        "read or the import file not written (the import file as it was); 5 a batch delivered,\n"
        "but not archived. When several apply: the first of 4, 3, 2, 5, 1.\n",
    .output_failed_status = kUsage,
};

// The mail box takes the last message of its import file, lets go of its lock, and deletes the
// file right after, in the same step. A lock taken in that moment finds a file about to go, so
// the delivery waits a moment before it reads what stands. Where no import file stands once the
// lock is taken, the mail box has none left to delete (it deletes only the file it read, which
// stands until it is deleted), and the delivery does not wait.
constexpr std::chrono::milliseconds kSettle{200};

constexpr const char* kRecordName = ".delivered";

void say(const std::string& line) {
  const std::string text = "mailfeed-deliver: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// A batch read whole: its fingerprint and what the mail box makes of it behind an import file
// that holds no BID.
struct Reading {
  Fingerprint fingerprint;
  BatchReading reading;
};

struct Batch {
  std::string path;
  BatchFile file;
  bool pending = true;  // not yet delivered, refused or found unreadable
  std::optional<Reading> early;  // read while the lock settled
};

// A free name in the archive for a batch delivered now.
std::optional<std::string> free_archive_name(const std::string& batch, const std::string& folder) {
  // The time is taken once, so the up to 100 names tried differ by the attempt number alone. The
  // name is looked up here but not reserved, which is why the later move can still report it as
  // taken.
  const auto now = std::chrono::system_clock::now();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string name = archive_name(split_path(batch).name, now, attempt);
    if (!exists(folder + "/" + name)) return name;
  }
  return std::nullopt;
}

class Delivery {
 public:
  explicit Delivery(const DeliverOptions& options) : options_(options) {}

  int run() {
    ending_signals::watch();
    if (!read_record() || !open_batches()) return status_;
    MailboxLock lock;
    if (!take_lock(lock)) return status_;
    // The wait is not lost: the first batch is read meanwhile. It does not touch the import
    // file, and behind an import file that holds no BID (the mail box took all) it holds.
    const bool settle = !absent(options_.import_file);
    const auto settled = std::chrono::steady_clock::now() + kSettle;
    for (Batch& batch : batches_) {
      if (!batch.pending) continue;
      std::string why;
      BidSet none;
      batch.early.emplace();
      if (!read(batch, none, batch.early->fingerprint, batch.early->reading, why)) batch.early.reset();
      break;
    }
    const auto rest = settled - std::chrono::steady_clock::now();
    if (settle && rest > std::chrono::steady_clock::duration::zero()) {
      ending_signals::pause_for(std::chrono::ceil<std::chrono::milliseconds>(rest));
    }
    for (Batch& batch : batches_) {
      if (!batch.pending) continue;
      if (ending_signals::noted() != 0) break;
      batch.pending = false;
      if (!deliver_one(batch)) break;
    }
    lock.release();
    report_left();
    if (const int signal_number = ending_signals::noted()) ending_signals::end_by(signal_number);
    return status_;
  }

 private:
  void worst(int status) {
    if (gravity(status) > gravity(status_)) status_ = status;
  }

  // The archive's record of the batches delivered before, when there is an archive.
  bool read_record() {
    if (!options_.archive) return true;
    std::string why;
    if (!is_folder(*options_.archive)) {
      say("the archive " + printable(*options_.archive) + " is not a folder; nothing delivered");
      worst(kNotWritten);
      return false;
    }
    record_path_ = *options_.archive + "/" + kRecordName;
    if (exists(record_path_) && !read_whole(record_path_, record_, why)) {
      say(printable(record_path_) + ": " + why + "; nothing delivered");
      worst(kNotWritten);
      return false;
    }
    return true;
  }

  // Every batch opened before the lock is taken: one that cannot be read is named at once.
  bool open_batches() {
    for (const std::string& path : options_.batches) {
      Batch& batch = batches_.emplace_back(Batch{path, {}, true, std::nullopt});
      std::string why;
      if (same_file(path, options_.import_file)) {
        say(printable(path) + ": is the import file itself; not delivered");
        batch.pending = false;
        worst(kUsage);
      } else if (!batch.file.open(path, why)) {
        say(printable(path) + ": cannot be read: " + why + "; not delivered");
        batch.pending = false;
        worst(kNotWritten);
      }
    }
    return std::any_of(batches_.begin(), batches_.end(), [](const Batch& b) { return b.pending; });
  }

  bool take_lock(MailboxLock& lock) {
    const PathParts import_parts = split_path(options_.import_file);
    const std::string lock_name = mailbox_lock_name(import_parts.name);
    const std::string lock_path =
        import_parts.folder == "/" ? "/" + lock_name : import_parts.folder + "/" + lock_name;
    std::string holder, why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.wait_seconds);
    switch (lock.take(import_parts.folder, lock_name, deadline, holder, why)) {
      case MailboxLock::Result::taken:
        return true;
      case MailboxLock::Result::timed_out:
        for (const Batch& b : batches_) {
          if (!b.pending) continue;
          say(printable(b.path) + ": not delivered: the lock " + printable(lock_path) + " of " +
              holder + " still stands after " + std::to_string(options_.wait_seconds) +
              " s; the batch is left where it is");
        }
        worst(kNoLock);
        return false;
      case MailboxLock::Result::failed:
        if (const int signal_number = ending_signals::noted()) ending_signals::end_by(signal_number);
        for (const Batch& b : batches_) {
          if (b.pending) say(printable(b.path) + ": not delivered: " + why);
        }
        worst(kNotWritten);
        return false;
    }
    return false;
  }

  // One batch under the lock, in the order delivery.h gives (steps 1 to 5); false when the
  // batches behind it are to be left where they are.
  bool deliver_one(Batch& batch) {
    std::string why;
    ImportReplacement import;
    if (!import.open(options_.import_file, why)) {
      say(printable(batch.path) + ": not delivered: " + why);
      worst(kNotWritten);
      return false;
    }
    // What stands ahead of the batch, read as the mail box will read it.
    BidSet seen;
    BatchReader standing(seen);
    if (!import.read_standing([&](std::string_view piece) { standing.add(piece); }, why)) {
      say(printable(batch.path) + ": not delivered: " + why);
      worst(kNotWritten);
      return false;
    }
    const long long ahead = standing.finish().messages;
    // The batch in one reading: its fingerprint, and what the mail box will make of it.
    Fingerprint fingerprint;
    BatchReading reading;
    if (batch.early && seen.size() == 0) {
      fingerprint = batch.early->fingerprint;
      reading = batch.early->reading;
    } else if (!read(batch, seen, fingerprint, reading, why)) {
      say(printable(batch.path) + ": cannot be read: " + why + "; not delivered");
      worst(kNotWritten);
      return true;
    }

    std::optional<RecordEntry> recorded;
    if (options_.archive) recorded = find_record(record_, fingerprint);
    const std::string tag = recorded ? recorded->tag : tag_of(fingerprint);
    const std::string copy = recorded ? *options_.archive + "/" + recorded->archived_name : "";
    const BatchStep step = step_for(recorded.has_value(), recorded && exists(copy),
                                    recorded && same_file(copy, batch.path), import.unfinished(tag));
    switch (step) {
      case BatchStep::refuse:
        say(refused_line(batch.path, decide_batch({}, false, copy)));
        worst(kRefused);
        return true;
      case BatchStep::archive_only:
        archive_delivered_before(batch, recorded->archived_name);
        return true;
      case BatchStep::deliver:
      case BatchStep::deliver_recorded:
        break;
    }
    const BatchDecision decision = decide_batch(reading, options_.strict, std::nullopt);
    if (!decision.deliver) {
      say(refused_line(batch.path, decision));
      worst(kRefused);
      return true;
    }
    std::optional<std::string> archived_name;
    if (recorded) archived_name = recorded->archived_name;
    if (options_.archive && !archived_name) archived_name = free_archive_name(batch.path, *options_.archive);
    if (options_.archive && !archived_name) {
      say(printable(batch.path) + ": not delivered: no free name for it in " + printable(*options_.archive));
      worst(kNotWritten);
      return true;
    }
    // The record before the rename (see delivery.h); a batch recorded already is not again.
    auto record_it = [&](std::string& failure) {
      if (!options_.archive || step == BatchStep::deliver_recorded) return true;
      const std::string line = record_line(fingerprint, *archived_name);
      if (!append_record(record_path_, line, failure)) return false;
      record_ += line;
      return true;
    };
    if (!import.replace(tag, batch.file, fingerprint, record_it, why)) {
      say(printable(batch.path) + ": not delivered: " + why + "; the import file is as it was");
      worst(kNotWritten);
      return false;
    }
    std::optional<std::string> archived;
    if (options_.archive) {
      bool taken = false;
      if (move_into(batch.path, *options_.archive, *archived_name, taken, why)) {
        archived = *options_.archive + "/" + *archived_name;
      } else {
        say(printable(batch.path) + ": delivered, but not archived: " +
            (taken ? "its archived name is taken" : why));
        worst(kNotArchived);
      }
    }
    if (!options_.quiet || reading.summary.losses() > 0) {
      say(delivered_line(batch.path, reading, ahead, options_.import_file, archived));
    }
    return true;
  }

  // The batch in one reading, behind the BIDs `seen`.
  bool read(const Batch& batch, BidSet& seen, Fingerprint& fingerprint, BatchReading& reading,
            std::string& why) const {
    Fingerprinter fingerprinter(options_.archive && needs_fnv(record_, batch.file.size()));
    BatchReader reader(seen);
    if (!batch.file.read([&](std::string_view piece) {
          fingerprinter.add(piece);
          reader.add(piece);
        }, why)) {
      return false;
    }
    reading = reader.finish();
    fingerprint = fingerprinter.result();
    return true;
  }

  // A batch that a stopped run delivered and recorded but did not archive.
  void archive_delivered_before(const Batch& batch, const std::string& archived_name) {
    bool taken = false;
    std::string why;
    if (move_into(batch.path, *options_.archive, archived_name, taken, why)) {
      say(printable(batch.path) + ": delivered before by a run that was stopped before it "
          "archived it; archived now as " + printable(*options_.archive + "/" + archived_name));
    } else {
      say(printable(batch.path) + ": delivered before, but not archived: " +
          (taken ? "its archived name is taken" : why));
      worst(kNotArchived);
    }
  }

  void report_left() {
    for (const Batch& b : batches_) {
      if (b.pending) say(printable(b.path) + ": not delivered; the batch is left where it is");
    }
  }

  const DeliverOptions& options_;
  int status_ = kDelivered;
  std::string record_;
  std::string record_path_;
  std::vector<Batch> batches_;
};

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = read_command_line(kProgram, argc, argv);
  if (command.action == CommandLine::Action::version) {
    end_with_text(kProgram, version_line(kProgram.name, package_version()), 0);
  }
  std::string error;
  const std::optional<DeliverOptions> options = deliver_options(command, error);
  if (!options) end_with_usage_error(kProgram, error);
  return Delivery(*options).run();
}
