// The decisions of a delivery: the command line, the lock's name and owner, a batch's fate, the
// archive's record, the report lines.
#include "delivery.h"

#include <charconv>
#include <ctime>

#include "check_report.h"

namespace {

// Turns facts a caller has already gathered (arguments, file bytes, a clock time, whether a
// process runs) into decisions and report texts. A batch's bytes go through read_batch to a
// BatchReading, which decide_batch judges and delivered_line puts into words; the same bytes go
// through fingerprint_of into record_line and are found again by delivered_before. The BidSet is
// shared from batch to batch, so batches must be read in the order they are delivered. lock_text
// and lock_owner write and read one format, built on the word below.
constexpr std::string_view kLockWord = "mailfeed-deliver";

// A whole number of seconds from 0 to a day; anything else is no wait time.
std::optional<int> seconds_of(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "12x" parses as 12 but is turned down because end
  // stops at the x. "-1" parses whole and falls to the range check below.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value > 86400) return std::nullopt;
  return value;
}

std::string plural(long long count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

std::string dropped_part(const BatchReading& r) {
  const CheckSummary& s = r.summary;
  // Both callers check losses() > 0 first, so there is a first loss to describe. The fate names
  // both words only when both counts are above 0.
  const std::string fate = s.lost == 0 ? "dropped" : s.dropped == 0 ? "lost" : "dropped or lost";
  return plural(s.losses(), "message", "messages") + " of " + std::to_string(s.offered) + " will be " +
         fate + " by the mail box, the first (line " + std::to_string(s.first_loss_line) + "): " +
         s.first_loss;
}

}  // namespace

std::optional<DeliverOptions> deliver_options(const CommandLine& command, std::string& error) {
  DeliverOptions o;
  o.strict = command.has("strict");
  o.quiet = command.has("quiet");
  if (const std::optional<std::string> text = command.last("wait")) {
    const std::optional<int> seconds = seconds_of(*text);
    if (!seconds) {
      error = "--wait takes a whole number of seconds from 0 to 86400, not " + printable(*text);
      return std::nullopt;
    }
    o.wait_seconds = *seconds;
  }
  if (const std::optional<std::string> folder = command.last("archive")) {
    if (folder->empty()) {
      error = "--archive needs a folder";
      return std::nullopt;
    }
    o.archive = *folder;
  }
  std::vector<std::string> names = command.operands;
  // The last operand is the import file and all before it are batches, so one operand alone counts
  // as a batch without its target.
  if (names.size() < 2) {
    error = names.empty() ? "no BATCH and no IMPORTFILE given" : "no IMPORTFILE given behind the BATCH";
    return std::nullopt;
  }
  o.import_file = names.back();
  names.pop_back();
  for (const std::string& n : names) {
    if (n == "-") {
      error = "a BATCH is a file: \"-\" (standard input) cannot be archived or read twice";
      return std::nullopt;
    }
    if (n.empty()) {
      error = "an empty BATCH name";
      return std::nullopt;
    }
  }
  if (o.import_file.empty() || o.import_file == "-") {
    error = "the IMPORTFILE must be a file name";
    return std::nullopt;
  }
  o.batches = std::move(names);
  return o;
}

std::string mailbox_lock_name(std::string_view import_name) {
  const std::size_t dot = import_name.rfind('.');
  // For "mail.x.in" the last dot is at 6 and the stem is "mail.x"; for ".in" it is at 0 and the
  // stem is empty. A dot in a folder name would be cut at too, hence a bare name.
  const std::string_view stem = dot == std::string_view::npos ? import_name : import_name.substr(0, dot);
  return std::string(stem) + ".lck";
}

std::string lock_text(long long pid) {
  return std::string(kLockWord) + " " + std::to_string(pid) + "\n";
}

LockOwner lock_owner(std::string_view bytes) {
  LockOwner owner;
  // The size test must come before the index, which would otherwise read past the end. The blank
  // keeps "mailfeed-deliverer 12" from passing as ours.
  if (!bytes.starts_with(kLockWord) || bytes.size() <= kLockWord.size() || bytes[kLockWord.size()] != ' ') {
    return owner;
  }
  std::string_view rest = bytes.substr(kLockWord.size() + 1);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  long long pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  // Each failure returns the default owner, not ours, which lock_action answers with wait: a lock
  // that cannot be read is left standing.
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || pid <= 0) return owner;
  owner.ours = true;
  owner.pid = pid;
  return owner;
}

LockAction lock_action(const LockOwner& owner, bool owner_running) {
  return owner.ours && !owner_running ? LockAction::remove : LockAction::wait;
}

BatchReading read_batch(std::string_view bytes, BidSet& seen) {
  BatchReading r;
  // The callback fills r as verdicts come in, so r is complete only after finish().
  ImportCheck check(seen, [&](const Verdict& v) {
    r.summary.count(v);
    if (v.unfinished && r.end_reason.empty()) r.end_reason = v.reasons.empty() ? "" : v.reasons.front();
  });
  check.add(bytes);
  check.finish();
  r.messages = check.messages();
  return r;
}

BatchDecision decide_batch(const BatchReading& reading, bool strict,
                           const std::optional<std::string>& delivered_before) {
  // The order picks the reason reported: an earlier delivery first, then an unfinished end, which
  // refuses even without strict, and losses last.
  if (delivered_before) return {false, "delivered before (archived as " + printable(*delivered_before) + ")"};
  if (reading.summary.ends_inside_message) {
    return {false, "not whole: the file ends inside message " + std::to_string(reading.messages) +
                       " (" + reading.end_reason + "), as a run that stopped leaves it"};
  }
  if (strict && reading.summary.losses() > 0) return {false, "--strict: " + dropped_part(reading)};
  return {true, ""};
}

Fingerprint fingerprint_of(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x80 would widen to a negative number and flip the
    // upper bits of the hash, so tags would differ between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return {hash, bytes.size()};
}

std::string tag_of(const Fingerprint& f) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(16, '0');
  // The lowest four bits go to the last place, and leading zeros stay: hash 0x1f gives fourteen
  // zeros and "1f".
  for (int i = 0; i < 16; ++i) tag[15 - i] = kHex[(f.hash >> (4 * i)) & 0xf];
  return tag;
}

std::string record_line(const Fingerprint& f, std::string_view archived_name) {
  return tag_of(f) + " " + std::to_string(f.size) + " " + std::string(archived_name) + "\n";
}

BatchStep step_for(bool recorded, bool archived_copy, bool copy_is_the_batch, bool unfinished_file) {
  // Without a record the other three flags do not count; with one, an archived copy outranks an
  // unfinished file.
  if (!recorded) return BatchStep::deliver;
  if (archived_copy) return copy_is_the_batch ? BatchStep::archive_only : BatchStep::refuse;
  return unfinished_file ? BatchStep::deliver_recorded : BatchStep::archive_only;
}

std::optional<std::string> delivered_before(std::string_view record, const Fingerprint& f) {
  const std::string key = record_line(f, "");  // "<hash> <size> \n"
  // Only the line end is cut off. The blank behind the size stays, so size 12 does not match a
  // recorded 123.
  const std::string_view head = std::string_view(key).substr(0, key.size() - 1);
  while (!record.empty()) {
    const std::size_t end = record.find('\n');
    // Without a line end, substr takes the whole rest, so a last line cut short there still
    // matches.
    const std::string_view line = record.substr(0, end);
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    if (line.starts_with(head)) return std::string(line.substr(head.size()));
  }
  return std::nullopt;
}

std::string archive_name(std::string_view batch_name, std::chrono::system_clock::time_point when,
                         int attempt) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  // The stamp takes 16 characters and a terminator for a four-digit year, well inside the buffer.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = std::string(batch_name) + "." + stamp;
  if (attempt > 1) name += "." + std::to_string(attempt);
  return name;
}

std::string delivered_line(std::string_view batch, const BatchReading& reading, long long ahead,
                           std::string_view import_file, const std::optional<std::string>& archived) {
  std::string line = printable(batch) + ": " + plural(reading.messages, "message", "messages") +
                     " delivered to " + printable(import_file);
  if (ahead > 0) line += " behind " + plural(ahead, "message", "messages") + " not taken yet";
  // Only a batch delivered without strict can have losses to report here, as decide_batch refuses
  // it otherwise.
  if (reading.summary.losses() > 0) line += "; " + dropped_part(reading);
  if (archived) line += "; archived as " + printable(*archived);
  return line;
}

std::string refused_line(std::string_view batch, const BatchDecision& decision) {
  return printable(batch) + ": refused, not delivered: " + decision.refusal;
}
