// mailfeed-deliver: adds batches behind the mail box's import file under the mail box's lock.
// What to do with each batch is decided in delivery.cc; deliver_posix.cc touches the files.
#include <cstdio>
#include <string>
#include <vector>

#include "check_report.h"
#include "deliver_posix.h"
#include "delivery.h"

#ifndef MAILFEED_VERSION
#define MAILFEED_VERSION "unknown"
#endif

namespace {

enum Status { kDelivered = 0, kRefused = 1, kUsage = 2, kNoLock = 3, kNotWritten = 4 };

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

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves a delivered batch into the archive: its fingerprint goes into the record first, so
// that a run stopped between the two refuses the batch rather than delivering it again.
bool archive(const Batch& batch, const std::string& folder, std::string& archived, std::string& why) {
  const auto now = std::chrono::system_clock::now();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string name = archive_name(name_of(batch.path), now, attempt);
    if (exists(folder + "/" + name)) continue;  // in use already
    const std::string line = record_line(fingerprint_of(batch.content), name);
    if (!append_record(folder + "/" + kRecordName, line, why)) return false;
    bool taken = false;
    if (move_into(batch.path, folder, name, taken, why)) {
      archived = folder + "/" + name;
      return true;
    }
    if (!taken) return false;
  }
  why = "no free name for it in " + printable(folder);
  return false;
}

int run(const DeliverOptions& options) {
  watch_stop_signals();
  int status = kDelivered;
  auto worst = [&](int s) { status = std::max(status, s); };

  std::string record;
  if (options.archive) {
    std::string why;
    if (!is_folder(*options.archive)) {
      say("the archive " + printable(*options.archive) + " is not a folder; nothing delivered");
      return kNotWritten;
    }
    const std::string record_path = *options.archive + "/" + kRecordName;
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
    } else if (options.archive) {
      if (const auto before = delivered_before(record, fingerprint_of(batch.content))) {
        say(refused_line(path, decide_batch({}, false, *options.archive + "/" + *before)));
        batch.pending = false;
        worst(kRefused);
      }
    }
    batches.push_back(std::move(batch));
  }
  bool any = false;
  for (const Batch& b : batches) any = any || b.pending;
  if (!any) return status;

  const std::string folder = folder_of(options.import_file);
  const std::string lock_name = mailbox_lock_name(name_of(options.import_file));
  const std::string lock_path = folder == "/" ? "/" + lock_name : folder + "/" + lock_name;
  MailboxLock lock;
  std::string holder, why;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.wait_seconds);
  switch (lock.take(folder, lock_name, deadline, holder, why)) {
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
    ImportReplacement import;
    if (!open_import(options.import_file, import, why)) {
      say(printable(batch.path) + ": not delivered: " + why);
      batch.pending = false;
      worst(kNotWritten);
      break;
    }
    BidSet seen;
    read_batch(import.standing, seen);
    const BatchReading reading = read_batch(batch.content, seen);
    const BatchDecision decision = decide_batch(reading, options.strict, std::nullopt);
    if (!decision.deliver) {
      abandon_import(import);
      say(refused_line(batch.path, decision));
      batch.pending = false;
      worst(kRefused);
      continue;
    }
    if (!replace_import(import, batch.content, why)) {
      say(printable(batch.path) + ": not delivered: " + why + "; the import file is as it was");
      batch.pending = false;
      worst(kNotWritten);
      break;
    }
    batch.pending = false;
    std::optional<std::string> archived;
    if (options.archive) {
      std::string archived_path;
      if (archive(batch, *options.archive, archived_path, why)) {
        archived = archived_path;
      } else {
        say(printable(batch.path) + ": delivered, but not archived: " + why);
        worst(kNotWritten);
      }
    }
    if (!options.quiet || reading.dropped > 0) {
      say(delivered_line(batch.path, reading, options.import_file, archived));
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
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  const std::optional<DeliverOptions> options = parse_deliver_options(args, error);
  if (!options) {
    say(error);
    std::fputs("Try 'mailfeed-deliver --help'.\n", stderr);
    return kUsage;
  }
  if (options->action == DeliverOptions::Action::help) {
    std::fputs(deliver_usage().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kUsage;
  }
  if (options->action == DeliverOptions::Action::version) {
    std::fputs("mailfeed-deliver (mailfeed) " MAILFEED_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : kUsage;
  }
  return run(*options);
}
