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
#include "hand_over.h"

namespace {

enum Status { kDelivered = 0, kRefused = 1, kUsage = 2, kNoLock = 3, kNotWritten = 4, kNotArchived = 5 };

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
        "but not archived.\n",
    .output_failed_status = kUsage,
};

// The mail box takes the last message of its import file, lets go of its lock, and deletes the
// file right after, in the same step. A lock taken in that moment finds a file about to go, so
// the delivery waits a moment before it reads what stands.
constexpr std::chrono::milliseconds kSettle{200};

constexpr const char* kRecordName = ".delivered";

void say(const std::string& line) {
  const std::string text = "mailfeed-deliver: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

struct Batch {
  std::string path;
  std::string content;
  bool pending = true;  // not yet delivered, refused or found unreadable
};

// A free name in the archive for a batch delivered now.
std::optional<std::string> free_archive_name(const std::string& batch, const std::string& folder) {
  const auto now = std::chrono::system_clock::now();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string name = archive_name(split_path(batch).name, now, attempt);
    if (!exists(folder + "/" + name)) return name;
  }
  return std::nullopt;
}

int run(const DeliverOptions& options) {
  watch_stop_signals();
  int status = kDelivered;
  auto worst = [&](int s) { status = std::max(status, s); };

  std::string record;
  std::string record_path;
  if (options.archive) {
    std::string why;
    if (!is_folder(*options.archive)) {
      say("the archive " + printable(*options.archive) + " is not a folder; nothing delivered");
      return kNotWritten;
    }
    record_path = *options.archive + "/" + kRecordName;
    if (exists(record_path) && !read_whole(record_path, record, why)) {
      say(printable(record_path) + ": " + why + "; nothing delivered");
      return kNotWritten;
    }
  }

  std::vector<Batch> batches;
  for (const std::string& path : options.batches) {
    Batch batch{path, {}, true};
    std::string why;
    if (same_file(path, options.import_file)) {
      say(printable(path) + ": is the import file itself; not delivered");
      batch.pending = false;
      worst(kUsage);
    } else if (!read_whole(path, batch.content, why)) {
      say(printable(path) + ": cannot be read: " + why + "; not delivered");
      batch.pending = false;
      worst(kNotWritten);
    }
    batches.push_back(std::move(batch));
  }
  bool any = false;
  for (const Batch& b : batches) any = any || b.pending;
  if (!any) return status;

  const PathParts import_parts = split_path(options.import_file);
  const std::string lock_name = mailbox_lock_name(import_parts.name);
  const std::string lock_path =
      import_parts.folder == "/" ? "/" + lock_name : import_parts.folder + "/" + lock_name;
  MailboxLock lock;
  std::string holder, why;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.wait_seconds);
  switch (lock.take(import_parts.folder, lock_name, deadline, holder, why)) {
    case MailboxLock::Result::taken:
      break;
    case MailboxLock::Result::timed_out:
      for (const Batch& b : batches) {
        if (!b.pending) continue;
        say(printable(b.path) + ": not delivered: the lock " + printable(lock_path) + " of " +
            holder + " still stands after " + std::to_string(options.wait_seconds) +
            " s; the batch is left where it is");
      }
      return std::max(status, static_cast<int>(kNoLock));
    case MailboxLock::Result::failed:
      if (stop_signal() != 0) end_by(stop_signal());
      for (const Batch& b : batches) {
        if (b.pending) say(printable(b.path) + ": not delivered: " + why);
      }
      return std::max(status, static_cast<int>(kNotWritten));
  }
  pause_for(kSettle);

  for (Batch& batch : batches) {
    if (!batch.pending) continue;
    if (stop_signal() != 0) break;
    const Fingerprint fingerprint = fingerprint_of(batch.content);
    ImportReplacement import;
    if (!open_import(options.import_file, tag_of(fingerprint), import, why)) {
      say(printable(batch.path) + ": not delivered: " + why);
      batch.pending = false;
      worst(kNotWritten);
      break;
    }
    batch.pending = false;
    std::optional<std::string> recorded;
    if (options.archive) recorded = delivered_before(record, fingerprint);
    const std::string copy = recorded ? *options.archive + "/" + *recorded : "";
    const BatchStep step = step_for(recorded.has_value(), recorded && exists(copy),
                                    recorded && same_file(copy, batch.path), import.unfinished);
    if (step == BatchStep::refuse) {
      close_import(import);
      say(refused_line(batch.path, decide_batch({}, false, *options.archive + "/" + *recorded)));
      worst(kRefused);
      continue;
    }
    if (step == BatchStep::archive_only) {
      close_import(import);
      bool taken = false;
      if (move_into(batch.path, *options.archive, *recorded, taken, why)) {
        say(printable(batch.path) + ": delivered before by a run that was stopped before it "
            "archived it; archived now as " + printable(*options.archive + "/" + *recorded));
      } else {
        say(printable(batch.path) + ": delivered before, but not archived: " +
            (taken ? "its archived name is taken" : why));
        worst(kNotArchived);
      }
      continue;
    }

    BidSet seen;
    const long long ahead = read_batch(import.standing, seen).messages;
    const BatchReading reading = read_batch(batch.content, seen);
    const BatchDecision decision = decide_batch(reading, options.strict, std::nullopt);
    if (!decision.deliver) {
      close_import(import);
      say(refused_line(batch.path, decision));
      worst(kRefused);
      continue;
    }
    std::optional<std::string> archived_name = recorded;
    if (options.archive && !archived_name) archived_name = free_archive_name(batch.path, *options.archive);
    if (options.archive && !archived_name) {
      close_import(import);
      say(printable(batch.path) + ": not delivered: no free name for it in " + printable(*options.archive));
      worst(kNotWritten);
      continue;
    }
    // The record before the rename: a run stopped after the rename then knows the batch for
    // delivered, and one stopped before it finds the batch's file still waiting.
    auto record_it = [&](std::string& failure) {
      if (!options.archive || step == BatchStep::deliver_recorded) return true;
      const std::string line = record_line(fingerprint, *archived_name);
      if (!append_record(record_path, line, failure)) return false;
      record += line;
      return true;
    };
    const bool replaced = replace_import(import, batch.content, record_it, why);
    close_import(import);
    if (!replaced) {
      say(printable(batch.path) + ": not delivered: " + why + "; the import file is as it was");
      worst(kNotWritten);
      break;
    }
    std::optional<std::string> archived;
    if (options.archive) {
      bool taken = false;
      if (move_into(batch.path, *options.archive, *archived_name, taken, why)) {
        archived = *options.archive + "/" + *archived_name;
      } else {
        say(printable(batch.path) + ": delivered, but not archived: " +
            (taken ? "its archived name is taken" : why));
        worst(kNotArchived);
      }
    }
    if (!options.quiet || reading.summary.losses() > 0) {
      say(delivered_line(batch.path, reading, ahead, options.import_file, archived));
    }
  }
  lock.release();
  for (const Batch& b : batches) {
    if (b.pending) say(printable(b.path) + ": not delivered; the batch is left where it is");
  }
  if (stop_signal() != 0) end_by(stop_signal());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = read_command_line(kProgram, argc, argv);
  if (command.action == CommandLine::Action::version) {
    end_with_text(kProgram, version_line(kProgram.name, package_version()), 0);
  }
  std::string error;
  const std::optional<DeliverOptions> options = deliver_options(command, error);
  if (!options) end_with_usage_error(kProgram, error);
  return run(*options);
}
