// One run of a feed.
#include "feed_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check_report.h"
#include "delivery.h"
#include "run_posix.h"
#include "run_steps.h"

namespace {

constexpr std::string_view kProgramName = "mailfeed-run";

void say(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string signal_name(int number) {
  constexpr std::pair<int, const char*> kNames[] = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGABRT, "SIGABRT"},
      {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGTERM, "SIGTERM"},
      {SIGXFSZ, "SIGXFSZ"}, {SIGBUS, "SIGBUS"}};
  for (const auto& [n, name] : kNames) {
    if (n == number) return name;
  }
  return "signal " + std::to_string(number);
}

std::string ended_how(std::string_view program, ChildEnd end) {
  if (end.signalled) return std::string(program) + " was ended by " + signal_name(end.code);
  return std::string(program) + " ended with status " + std::to_string(end.code);
}

// An export taken into the working folder: the copy that is converted, delivered and archived.
struct Taken {
  std::string copy;        // its path in the folder of taken exports
  std::string from;        // where it was taken from, as the run's line names it
  std::string stamp;       // from its name
  bool recovered = false;  // left by an earlier run, maybe delivered by it
  // For an export taken by this run: the descriptor, its state when taken, the bytes taken.
  Descriptor source;
  FileState state;
  std::string bytes;
};

class FeedRun {
 public:
  explicit FeedRun(const RunPlan& plan)
      : feed_(plan.feed),
        s_(plan.settings),
        workdir_(plan.workdir),
        bin_(plan.bin),
        cfg_(plan.mirfeed_cfg),
        batch_name_(plan.batch_name) {
    archive_ = s_.archive.empty() ? workdir_ + "/archive" : s_.archive;
    taken_dir_ = workdir_ + "/taken";
    failed_dir_ = workdir_ + "/failed";
    run_dir_ = workdir_ + "/run";
    export_name_ = name_of(s_.export_file);
  }

  int run();

 private:
  RunReport outcome(RunReport::Kind kind) const {
    RunReport o;
    o.kind = kind;
    o.feed = feed_;
    o.tool = s_.tool;
    o.export_file = s_.export_file;
    o.import_file = s_.import_file;
    return o;
  }
  RunReport outcome(RunReport::Kind kind, const Taken& taken) const {
    RunReport o = outcome(kind);
    if (!taken.from.empty()) o.export_file = taken.from;
    return o;
  }
  int end(const RunReport& o, int status) {
    say(outcome_line(o));
    return status;
  }
  bool make_folders(std::string& why) const;
  int take_and_deliver(const std::string& path, bool leftover);
  int deliver(Taken& taken);
  int not_delivered(Taken& taken, const std::string& reason, bool waits, const std::string& log);

  std::string feed_;
  Settings s_;
  std::string workdir_, bin_, cfg_, batch_name_;
  std::string archive_, taken_dir_, failed_dir_, run_dir_, export_name_;
};

// The run's folders, made when there is an export to take: a run with nothing to do leaves
// nothing but its lock.
bool FeedRun::make_folders(std::string& why) const {
  for (const std::string& folder : {taken_dir_, failed_dir_, workdir_ + "/log", archive_}) {
    if (!make_folder(folder, why)) return false;
  }
  return true;
}

int FeedRun::run() {
  std::string why;
  Descriptor lock;
  const std::string lock_path = workdir_ + "/.lock";
  const LockResult locked =
      make_folder(workdir_, why) ? lock_feed(lock_path, lock, why) : LockResult::failed;
  switch (locked) {
    case LockResult::taken: break;
    case LockResult::busy: {
      RunReport o = outcome(RunReport::Kind::busy);
      o.where = lock_path;
      return end(o, kBusy);
    }
    case LockResult::failed: {
      RunReport o = outcome(RunReport::Kind::not_delivered);
      o.reason = why;
      o.where = s_.export_file;
      o.waits = true;
      return end(o, kFailed);
    }
  }
  watch_stop_signals();

  int status = kDone;
  bool any = false;
  auto worst = [&](int s) {
    any = true;
    if (status == kDone) status = s;
  };
  // Exports an earlier run took and did not finish, oldest first: killed, stopped, or the
  // part written into an export after it was taken.
  for (const std::string& name : names_in(taken_dir_)) {
    // A copy cut short by a run killed while it wrote it: its export is still in the spool.
    if (name.ends_with(".part")) {
      remove_name(taken_dir_ + "/" + name, why);
      continue;
    }
    if (stop_signal() != 0) continue;
    Taken taken;
    taken.copy = taken_dir_ + "/" + name;
    taken.from = taken.copy;
    taken.stamp =
        name.substr(name.rfind(".taken-") == std::string::npos ? 0 : name.rfind(".taken-") + 7);
    taken.recovered = true;
    worst(deliver(taken));
  }
  // Exports taken beside the export path and not copied yet (the old form of the run left
  // such names too); one whose copy is among the taken ones is that copy's source.
  for (const std::string& name : names_in(folder_of(s_.export_file))) {
    if (!is_taken_name(name, export_name_) || stop_signal() != 0) continue;
    const std::string path = folder_of(s_.export_file) + "/" + name;
    if (state_of_name(taken_dir_ + "/" + name) ||
        state_of_name(archive_ + "/" + export_name_ + "." + name.substr(export_name_.size() + 7))) {
      std::string ignored;
      remove_name(path, ignored);
      continue;
    }
    worst(take_and_deliver(path, true));
  }
  if (stop_signal() == 0) {
    const int s = take_and_deliver(s_.export_file, false);
    if (s >= 0) worst(s);
  }
  if (!any) return end(outcome(RunReport::Kind::no_export), kDone);
  return status;
}

// Takes the export at `path` (a leftover of an earlier run when `leftover`) and delivers it;
// -1 when nothing stands there.
int FeedRun::take_and_deliver(const std::string& path, bool leftover) {
  OpenedExport opened = open_export(path);
  const std::string stamp = leftover ? path.substr(path.rfind(".taken-") + 7)
                                     : stamp_of(std::chrono::system_clock::now(), ::getpid());
  RunReport o = outcome(RunReport::Kind::not_delivered);
  o.export_file = path;
  switch (opened.kind) {
    case OpenedExport::Kind::missing: return -1;
    case OpenedExport::Kind::failed:
      o.reason = "cannot open it: " + opened.why;
      o.where = path;
      o.waits = true;
      return end(o, kFailed);
    case OpenedExport::Kind::not_regular: {
      // Moved aside, so that the next export can arrive; only the thing refused is moved.
      const std::optional<FileState> before = state_of_name(path);
      const std::string aside = path + ".refused-" + stamp;
      std::string why;
      o.kind = RunReport::Kind::not_a_file;
      o.reason = opened.what;
      if (before && rename_new(path, aside, why)) {
        const std::optional<FileState> at_aside = state_of_name(aside);
        if (at_aside && at_aside->device == before->device && at_aside->inode == before->inode) {
          o.where = aside;
        } else {
          rename_new(aside, path, why);
        }
      }
      return end(o, kNotAFile);
    }
    case OpenedExport::Kind::regular: break;
  }
  std::string why;
  if (!make_folders(why)) {
    o.reason = why;
    o.where = path;
    o.waits = true;
    return end(o, kFailed);
  }

  // The export is taken once it has stayed unchanged for the settle time.
  Settling settling(s_.settle, opened.state, Settling::Clock::now());
  for (;;) {
    const Settling::Step step = settling.look(state_of(opened.fd.get()), Settling::Clock::now());
    if (step == Settling::Step::take) break;
    if (step == Settling::Step::give_up) {
      o.kind = RunReport::Kind::still_written;
      o.reason = "it changed within every " + std::to_string(s_.settle) + " s for " +
                 std::to_string(5 * s_.settle) + " s";
      return end(o, kStillWritten);
    }
    pause_for_ms(200);
    if (stop_signal() != 0) {
      o.reason = "stopped by " + signal_name(stop_signal()) + " before the export was taken";
      o.where = path;
      o.waits = true;
      return end(o, kFailed);
    }
  }

  // Away from the export path first, so that the next export may arrive at once; the name
  // moved must still be the file opened, or it goes back.
  std::string moved = path;
  if (!leftover) {
    moved = folder_of(path) + "/" + taken_name(export_name_, stamp);
    if (!rename_new(path, moved, why)) {
      o.reason = "cannot take the export: " + why;
      o.where = path;
      o.waits = true;
      return end(o, kFailed);
    }
    const std::optional<FileState> at_moved = state_of_name(moved);
    if (!at_moved || at_moved->device != settling.state().device ||
        at_moved->inode != settling.state().inode) {
      rename_new(moved, path, why);
      o.kind = RunReport::Kind::still_written;
      o.reason = "another file took its name while it was taken";
      return end(o, kStillWritten);
    }
  }
  auto put_back = [&] {
    std::string ignored;
    if (!leftover) rename_new(moved, path, ignored);
  };
  // The rename itself sets the file's change time: from here on the state after it counts.
  const FileState taken_state = state_of(opened.fd.get());
  if (taken_state.size != settling.state().size ||
      taken_state.modified_ns != settling.state().modified_ns) {
    put_back();
    o.kind = RunReport::Kind::still_written;
    o.reason = "it changed while it was taken";
    return end(o, kStillWritten);
  }

  Taken taken;
  taken.from = path;
  taken.stamp = stamp;
  taken.copy = taken_dir_ + "/" + taken_name(export_name_, stamp);
  if (!read_descriptor(opened.fd.get(), taken.bytes, why) ||
      !write_file(taken.copy, taken.bytes, why)) {
    put_back();
    o.reason = "cannot take the export into " + taken_dir_ + ": " + why;
    o.where = leftover ? moved : path;
    o.waits = true;
    return end(o, kFailed);
  }
  // Written while it was read: what was read may be a part; the next run takes it again.
  if (!(state_of(opened.fd.get()) == taken_state)) {
    remove_name(taken.copy, why);
    put_back();
    o.kind = RunReport::Kind::still_written;
    o.reason = "it changed while it was taken";
    return end(o, kStillWritten);
  }
  if (state_of_name(moved) == taken_state) remove_name(moved, why);
  // The name removed sets the change time too: the size and times of the part taken, and the
  // change time after that last act of the run's own, are what a later write changes.
  taken.state = taken_state;
  taken.state.changed_ns = state_of(opened.fd.get()).changed_ns;
  taken.source = std::move(opened.fd);
  return deliver(taken);
}

int FeedRun::not_delivered(Taken& taken, const std::string& reason, bool waits,
                           const std::string& log) {
  RunReport o = outcome(RunReport::Kind::not_delivered);
  o.reason = reason;
  o.log = log;
  o.waits = waits;
  o.where = taken.copy;
  std::string why;
  if (!waits) {
    const std::string kept = failed_dir_ + "/" + export_name_ + ".failed-" + taken.stamp;
    if (move_file(taken.copy, kept, why)) o.where = kept;
  }
  return end(o, kFailed);
}

int FeedRun::deliver(Taken& taken) {
  std::string why;
  if (!make_folders(why)) return not_delivered(taken, why, true, "");
  const std::string run_stamp = stamp_of(std::chrono::system_clock::now(), ::getpid());
  const std::string log = workdir_ + "/log/" + run_stamp + ".log";
  const Descriptor log_fd(
      ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  const int output = log_fd.open() ? log_fd.get() : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto note = [&](const std::string& line) {
    const std::string text = "== " + line + "\n";
    (void)!::write(output, text.data(), text.size());
  };
  note(std::string(kProgramName) + " " + feed_ + ": " + s_.tool + " " + taken.copy + " (from " +
       s_.export_file + ")");
  auto stopped = [&](std::string_view before) {
    return not_delivered(
        taken, "stopped by " + signal_name(stop_signal()) + " " + std::string(before), true, log);
  };

  // A fresh run folder: the tool's input under a fixed name, its settings, drive C:.
  remove_tree(run_dir_);
  if (!make_folder(run_dir_, why) || !make_folder(run_dir_ + "/MAIL", why) ||
      !link_file(taken.copy, run_dir_ + "/" + std::string(kToolInput), why) ||
      (s_.tool == "mirfeed1" &&
       !write_file(run_dir_ + "/" + std::string(kMirfeedSettings), cfg_, why))) {
    return not_delivered(taken, why, true, log);
  }
  if (stop_signal() != 0) return stopped("before the conversion");

  std::vector<std::string> tool = {bin_ + "/" + s_.tool};
  for (std::string& a : tool_arguments(s_)) tool.push_back(std::move(a));
  note(s_.tool + " in " + run_dir_);
  const ChildEnd tool_ended = run_child(tool, run_dir_, {"MAILFEED_DRIVE_C=" + run_dir_}, output);
  const ToolEnd converted = tool_end(s_, tool_ended);
  if (converted == ToolEnd::failed) {
    if (stop_signal() != 0)
      return stopped("during the conversion (" + ended_how(s_.tool, tool_ended) + ")");
    return not_delivered(taken, ended_how(s_.tool, tool_ended), false, log);
  }
  const std::string batch = run_dir_ + "/" + batch_name_;
  std::string batch_bytes;
  if (!read_file(batch, batch_bytes, why)) {
    return not_delivered(
        taken, s_.tool + " ended well but wrote no " + batch_name_ + " (" + why + ")", false, log);
  }

  // The BID history of the import file, held from the count to the delivery's end so that
  // the feeds into one import file take turns.
  History history;
  const std::string history_path =
      folder_of(s_.import_file) + "/." + name_of(s_.import_file) + ".bids";
  std::string history_text;
  if (!history.open(history_path, why) || !history.read(history_text, why)) {
    return not_delivered(taken, why, true, log);
  }
  BidSet seen;
  read_seen(history_text, seen);
  const BatchCount count = count_batch(batch_bytes, seen);
  if (count.messages == 0) {
    std::string export_bytes;
    read_file(taken.copy, export_bytes, why);
    if (holds_text(export_bytes)) {
      RunReport o = outcome(RunReport::Kind::no_message, taken);
      o.lines = line_count(export_bytes);
      o.where = taken.copy;
      const std::string kept = failed_dir_ + "/" + export_name_ + ".failed-" + taken.stamp;
      if (move_file(taken.copy, kept, why)) o.where = kept;
      return end(o, kNoMessage);
    }
    RunReport o = outcome(RunReport::Kind::quiet_night, taken);
    const std::string archived = archive_ + "/" + export_name_ + "." + taken.stamp;
    if (!move_file(taken.copy, archived, why))
      return not_delivered(taken, "no message in it, but " + why, true, log);
    o.where = archived;
    return end(o, kDone);
  }

  const std::string seen_path = run_dir_ + "/seen.bids";
  if (!write_file(seen_path, history_text, why)) return not_delivered(taken, why, true, log);
  note("mailfeed-check --quiet --seen " + seen_path + " " + batch);
  const ChildEnd checked =
      run_child({bin_ + "/mailfeed-check", "--quiet", "--seen", seen_path, "--", batch}, run_dir_,
                {}, output);
  if (checked.signalled || checked.code > 1) {
    if (stop_signal() != 0) return stopped("during the check");
    return not_delivered(taken, ended_how("mailfeed-check", checked), false, log);
  }
  if (stop_signal() != 0) return stopped("before the delivery");

  const Fingerprint fingerprint = fingerprint_of(batch_bytes);
  const std::string record_path = archive_ + "/.delivered";
  auto recorded = [&]() -> std::optional<std::string> {
    std::string record, ignored;
    if (!read_file(record_path, record, ignored)) return std::nullopt;
    return delivered_before(record, fingerprint);
  };
  std::string also;
  int status = kDone;
  const std::optional<std::string> before = recorded();
  if (before && state_of_name(archive_ + "/" + *before)) {
    // Recovered, it is the batch of a run stopped after its delivery; taken fresh, it is the
    // same export sent again.
    if (!taken.recovered) {
      return not_delivered(
          taken,
          "the same batch was delivered before (archived as " + archive_ + "/" + *before + ")",
          false, log);
    }
    also = "delivered by an earlier run that was stopped before it archived the export";
  } else {
    const std::vector<std::string> args = deliver_command(s_, bin_, archive_, batch);
    note("mailfeed-deliver into " + s_.import_file);
    const ChildEnd delivered = run_child(args, run_dir_, {}, output);
    switch (deliver_end(delivered)) {
      case DeliverEnd::delivered: break;
      case DeliverEnd::delivered_not_archived:
        also = "the batch could not be archived (the log says why)";
        status = kFailed;
        break;
      case DeliverEnd::refused:
        return not_delivered(
            taken,
            "mailfeed-deliver refused the batch (" + ended_how("mailfeed-deliver", delivered) + ")",
            false, log);
      case DeliverEnd::not_now:
        return not_delivered(
            taken, ended_how("mailfeed-deliver", delivered) + ", the import file as it was", true,
            log);
      case DeliverEnd::killed:
        if (!recorded()) {
          return not_delivered(
              taken,
              ended_how("mailfeed-deliver", delivered) +
                  " before it delivered the batch (the archive's record has no delivery)",
              true, log);
        }
        also = ended_how("mailfeed-deliver", delivered) +
               " after it delivered the batch (the archive's record says so)";
        status = kFailed;
        break;
    }
  }
  if (!history.add(history_lines(count.bids, seen), why)) {
    also += std::string(also.empty() ? "" : "; ") + "the BID history " + history_path +
            " not written: " + why;
  }

  RunReport o = outcome(RunReport::Kind::delivered, taken);
  o.count = count;
  o.skipped = converted == ToolEnd::converted_skipping;
  o.log = log;
  const std::string archived = archive_ + "/" + export_name_ + "." + taken.stamp;
  if (move_file(taken.copy, archived, why)) {
    o.where = archived;
  } else {
    o.where = "nowhere: " + why + "; it waits in " + taken.copy +
              " (the next run knows it for delivered)";
    status = kFailed;
  }

  // A writer that kept the export open and wrote after it was taken: what it wrote is kept,
  // the bytes behind the part taken as an export of their own for the next run.
  if (taken.source.open() && !(state_of(taken.source.get()) == taken.state)) {
    std::string now;
    if (read_descriptor(taken.source.get(), now, why)) {
      const bool appended =
          now.size() > taken.bytes.size() && now.compare(0, taken.bytes.size(), taken.bytes) == 0;
      const std::string kept =
          appended ? taken_dir_ + "/" + taken_name(export_name_, taken.stamp + "-late")
                   : failed_dir_ + "/" + export_name_ + ".rewritten-" + taken.stamp;
      if (write_file(
              kept,
              appended ? std::string_view(now).substr(taken.bytes.size()) : std::string_view(now),
              why)) {
        also += std::string(also.empty() ? "" : "; ") +
                "the export was written into after it was taken: " +
                (appended ? "the bytes added wait in " + kept + " for the next run"
                          : "it is kept as " + kept);
      } else {
        also += std::string(also.empty() ? "" : "; ") +
                "the export was written into after it was taken, and " + why;
      }
    }
    if (status == kDone) status = kWrittenAfterTake;
  }
  o.also = also;
  return end(o, status);
}

}  // namespace

int run_feed(const RunPlan& plan) { return FeedRun(plan).run(); }
