// The decisions of a delivery: the command line, the lock's name and owner, a batch's fate, the
// archive's record, the report lines.
#include "delivery.h"

#include <charconv>
#include <ctime>

#include "check_report.h"

namespace {

// Turns bytes and facts that a caller supplies into decisions and text, so the reading, writing
// and renaming of files is left to that caller. A batch's bytes go through BatchReader for a
// reading and through Fingerprinter for a key; the key is looked up in the record, and
// decide_batch weighs the reading together with the name found there. step_for picks up a delivery
// at the step where an earlier run stopped. The BidSet passed in is shared from batch to batch, so
// batches have to be read in the order they are delivered. The word below is both written by
// lock_text and recognised by lock_owner.
constexpr std::string_view kLockWord = "mailfeed-deliver";

// A whole number of seconds from 0 to a day; anything else is no wait time.
std::optional<int> seconds_of(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must use up the whole text: "30s" stops at the "s" and is rejected, and a number too
  // large for an int comes back as an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value > 86400) return std::nullopt;
  return value;
}

std::string plural(long long count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

std::string dropped_part(const BatchReading& r) {
  const CheckSummary& s = r.summary;
  // Callers ask only when losses() is above 0; with both counts at 0 this would still say
  // "dropped".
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
  if (names.size() < 2) {
    // A single operand counts as the BATCH, so the one reported missing is the IMPORTFILE.
    error = names.empty() ? "no BATCH and no IMPORTFILE given" : "no IMPORTFILE given behind the BATCH";
    return std::nullopt;
  }
  // The last operand is the import file; once it is popped, what remains is the batches in
  // command-line order.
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
  // Only the last dot counts, and ".in" gives ".lck" because its stem is empty. A folder in the
  // name could supply the dot, hence a bare name is required.
  const std::size_t dot = import_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? import_name : import_name.substr(0, dot);
  return std::string(stem) + ".lck";
}

std::string lock_text(long long pid) {
  return std::string(kLockWord) + " " + std::to_string(pid) + "\n";
}

LockOwner lock_owner(std::string_view bytes) {
  LockOwner owner;
  // The size test comes before the index: bytes that are exactly the lock word pass starts_with
  // but have no character behind it.
  if (!bytes.starts_with(kLockWord) || bytes.size() <= kLockWord.size() || bytes[kLockWord.size()] != ' ') {
    return owner;
  }
  std::string_view rest = bytes.substr(kLockWord.size() + 1);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  long long pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  // The owner stays at its default until every test has passed, so an empty lock or one with other
  // text reads as not ours.
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || pid <= 0) return owner;
  owner.ours = true;
  owner.pid = pid;
  return owner;
}

LockAction lock_action(const LockOwner& owner, bool owner_running) {
  // A lock that is not ours is waited for whatever owner_running says.
  return owner.ours && !owner_running ? LockAction::remove : LockAction::wait;
}

BatchReader::BatchReader(BidSet& seen)
    : check_(seen, [this](const Verdict& v) {
        // The callback writes through `this` into reading_, so the reader must stay at one
        // address; a copy's check would still fill the original's reading.
        reading_.summary.count(v);
        // The first unfinished verdict that gives a reason sets end_reason; later ones leave it
        // alone.
        if (v.unfinished && reading_.end_reason.empty()) {
          reading_.end_reason = v.reasons.empty() ? "" : v.reasons.front();
        }
      }) {}

BatchReading BatchReader::finish() {
  // The check is finished before the reading is copied, so a verdict it gives only at the end is
  // still counted.
  check_.finish();
  reading_.messages = check_.messages();
  return reading_;
}

BatchReading read_batch(std::string_view bytes, BidSet& seen) {
  BatchReader reader(seen);
  reader.add(bytes);
  return reader.finish();
}

BatchDecision decide_batch(const BatchReading& reading, bool strict,
                           const std::optional<std::string>& delivered_before) {
  // The order decides which reason is reported: an earlier delivery first, then a cut-off file,
  // which is refused even without strict, and losses last. Without strict, losses do not stop a
  // delivery.
  if (delivered_before) return {false, "delivered before (archived as " + printable(*delivered_before) + ")"};
  if (reading.summary.ends_inside_message) {
    return {false, "not whole: the file ends inside message " + std::to_string(reading.messages) +
                       " (" + reading.end_reason + "), as a run that stopped leaves it"};
  }
  if (strict && reading.summary.losses() > 0) return {false, "--strict: " + dropped_part(reading)};
  return {true, ""};
}

namespace {

constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t kStart = 0x243f6a8885a308d3ull;  // the first digits of pi
// Recorded "v2 " lines hold hashes made with these factors and kStart; changing one would make
// batches already delivered look new.
constexpr std::uint64_t kWordFactor = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t kStepFactor = 0xc2b2ae3d27d4eb4full;
// "v" is no hex digit, so a line of the older form, which starts with its hash, cannot be taken
// for a current one.
constexpr std::string_view kRecordMark = "v2 ";

// `by` must be from 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotate_left(std::uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

std::uint64_t step(std::uint64_t hash, std::uint64_t word) {
  // The added constant keeps a zero hash from staying zero over zero words.
  return rotate_left(hash ^ (word * kWordFactor), 29) * kStepFactor + kWordFactor;
}

std::uint64_t load_word(const unsigned char* bytes) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];  // little-endian on any machine
  return word;
}

std::string hex16(std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(16, '0');
  // The lowest four bits go into the last place, so 0x2f gives fourteen zeros and then "2f".
  for (int i = 0; i < 16; ++i) tag[static_cast<std::size_t>(15 - i)] = kHex[(value >> (4 * i)) & 0xf];
  return tag;
}

// "<16 hex> <size> <name>": the hash, the size and the name; false for another line.
bool split_record_line(std::string_view line, std::uint64_t& hash, std::uint64_t& size,
                       std::string_view& name) {
  // 19 is the shortest line: 16 digits, a space, one digit of size and a space, with an empty
  // name.
  if (line.size() < 19 || line[16] != ' ') return false;
  const auto [hash_end, hash_error] = std::from_chars(line.data(), line.data() + 16, hash, 16);
  if (hash_error != std::errc() || hash_end != line.data() + 16) return false;
  const char* const rest = line.data() + 17;
  const auto [size_end, size_error] = std::from_chars(rest, line.data() + line.size(), size);
  // The end of the line is tested before size_end is dereferenced.
  if (size_error != std::errc() || size_end == rest || size_end == line.data() + line.size() ||
      *size_end != ' ') {
    return false;
  }
  // The name runs to the end of the line, so it may contain spaces.
  name = line.substr(static_cast<std::size_t>(size_end + 1 - line.data()));
  return true;
}

template <typename Take>
void for_each_line(std::string_view record, Take take) {
  while (!record.empty()) {
    const std::size_t end = record.find('\n');
    // Without a newline, find gives npos and substr takes all that is left, so an unended last
    // line still counts. `take` returns false to stop the walk.
    if (!take(record.substr(0, end))) return;
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
  }
}

}  // namespace

Fingerprinter::Fingerprinter(bool with_fnv) : hash_(kStart), with_fnv_(with_fnv), fnv_(kFnvStart) {}

void Fingerprinter::add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  size_ += bytes.size();
  if (with_fnv_) {
    for (const auto* q = p; q != end; ++q) fnv_ = (fnv_ ^ *q) * kFnvPrime;
  }
  while (tail_size_ > 0 && tail_size_ < 8 && p != end) tail_[tail_size_++] = *p++;
  // The waiting tail is hashed before any new word, so the result does not depend on how the bytes
  // were cut. Pieces of 5 and 7 bytes: the second gives 3 to fill the tail, and its other 4 become
  // the new tail.
  if (tail_size_ == 8) {
    hash_ = step(hash_, load_word(tail_));
    tail_size_ = 0;
  }
  for (; end - p >= 8; p += 8) hash_ = step(hash_, load_word(p));
  while (p != end) tail_[tail_size_++] = *p++;
}

Fingerprint Fingerprinter::result() const {
  // Works on copies, so more bytes may be added after a result. The unused places are zero, and
  // with no tail at all a zero word is still mixed in.
  unsigned char last[8] = {};
  for (std::size_t i = 0; i < tail_size_; ++i) last[i] = tail_[i];
  // The size goes in too, so that a batch and the same batch with NUL bytes behind it differ.
  std::uint64_t h = step(step(hash_, load_word(last)), size_);
  // Spreads high bits into low ones; each step can be undone, so two different values never become
  // equal here.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  Fingerprint f{h, size_, std::nullopt};
  // operator== compares fnv too, so fingerprints of the same bytes made with and without it are
  // unequal.
  if (with_fnv_) f.fnv = fnv_;
  return f;
}

Fingerprint fingerprint_of(std::string_view bytes) {
  Fingerprinter maker(true);
  maker.add(bytes);
  return maker.result();
}

std::string tag_of(const Fingerprint& f) { return hex16(f.hash); }

std::string record_line(const Fingerprint& f, std::string_view archived_name) {
  return std::string(kRecordMark) + tag_of(f) + " " + std::to_string(f.size) + " " +
         std::string(archived_name) + "\n";
}

std::optional<RecordEntry> find_record(std::string_view record, const Fingerprint& f) {
  std::optional<RecordEntry> found;
  for_each_line(record, [&](std::string_view line) {
    const bool current = line.starts_with(kRecordMark);
    if (current) line.remove_prefix(kRecordMark.size());
    std::uint64_t hash = 0, size = 0;
    std::string_view name;
    // Returning true moves on to the next line, so malformed lines are skipped.
    if (!split_record_line(line, hash, size, name) || size != f.size) return true;
    // A current line is compared by hash, an older one by fnv; without an fnv an older line never
    // matches.
    if (current ? hash != f.hash : !f.fnv || hash != *f.fnv) return true;
    // The tag comes from the line itself: for an older line it is the FNV-1a hash, which tag_of
    // would not give.
    found = RecordEntry{std::string(name), hex16(hash)};
    return false;
  });
  return found;
}

std::optional<std::string> delivered_before(std::string_view record, const Fingerprint& f) {
  std::optional<RecordEntry> entry = find_record(record, f);
  if (!entry) return std::nullopt;
  return std::move(entry->archived_name);
}

bool needs_fnv(std::string_view record, std::uint64_t size) {
  bool needed = false;
  for_each_line(record, [&](std::string_view line) {
    std::uint64_t hash = 0, line_size = 0;
    std::string_view name;
    // Set anew for each line, and the walk stops at the first true, so the last value is the
    // answer.
    needed = !line.starts_with(kRecordMark) && split_record_line(line, hash, line_size, name) &&
             line_size == size;
    return !needed;
  });
  return needed;
}

BatchStep step_for(bool recorded, bool archived_copy, bool copy_is_the_batch, bool unfinished_file) {
  // For an unrecorded batch the other three flags are not looked at.
  if (!recorded) return BatchStep::deliver;
  if (archived_copy) return copy_is_the_batch ? BatchStep::archive_only : BatchStep::refuse;
  return unfinished_file ? BatchStep::deliver_recorded : BatchStep::archive_only;
}

std::string archive_name(std::string_view batch_name, std::chrono::system_clock::time_point when,
                         int attempt) {
  // The stamp has whole seconds, so the same batch name twice within one second gives the same
  // text; `attempt` tells them apart.
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = std::string(batch_name) + "." + stamp;
  if (attempt > 1) {
    name += '.';
    name += std::to_string(attempt);
  }
  return name;
}

std::string delivered_line(std::string_view batch, const BatchReading& reading, long long ahead,
                           std::string_view import_file, const std::optional<std::string>& archived) {
  std::string line = printable(batch) + ": " + plural(reading.messages, "message", "messages") +
                     " delivered to " + printable(import_file);
  if (ahead > 0) line += " behind " + plural(ahead, "message", "messages") + " not taken yet";
  // Losses are reported here because, without strict, a batch that has them is still delivered.
  if (reading.summary.losses() > 0) line += "; " + dropped_part(reading);
  if (archived) line += "; archived as " + printable(*archived);
  return line;
}

std::string refused_line(std::string_view batch, const BatchDecision& decision) {
  return printable(batch) + ": refused, not delivered: " + decision.refusal;
}
