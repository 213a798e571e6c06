// The delivery's decisions: the command line, the lock, a batch's fate, the archive's record.
#include "delivery.h"

#include <gtest/gtest.h>

#include "check_report.h"

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

std::string message(std::string_view bid, bool ended = true) {
  return "SB ALL@NLD <PA3QRS $"s + std::string(bid) + "\r\nTitle " + std::string(bid) +
         "\r\ntext\r\n" + (ended ? "/EX\r\n" : "");
}

}  // namespace

// A command line as the shared reading gives it: the options given, then the operands.
CommandLine command(std::vector<CommandLine::Given> given, std::vector<std::string> operands) {
  // The two fields are filled in directly, so a case can hold an empty operand or a repeated
  // option without a parse of real arguments.
  CommandLine c;
  c.given = std::move(given);
  c.operands = std::move(operands);
  return c;
}

// The third case gives --wait twice: the later "0" wins over "9", and 0 is also the lowest wait
// allowed.
TEST(DeliverOptions, Reading) {
  struct Case {
    CommandLine line;
    int wait;
    bool strict, quiet;
    std::string archive;
    std::vector<std::string> batches;
    std::string import_file;
  } cases[] = {
      {command({}, {"a.in", "mail.in"}), 60, false, false, "", {"a.in"}, "mail.in"},
      {command({{"wait", "5"}, {"strict", ""}, {"quiet", ""}}, {"a", "b", "mail.in"}), 5, true, true, "",
       {"a", "b"}, "mail.in"},
      {command({{"wait", "9"}, {"wait", "0"}, {"archive", "done"}}, {"a", "m"}), 0, false, false, "done",
       {"a"}, "m"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<DeliverOptions> o = deliver_options(c.line, error);
    // This has to be an ASSERT: an EXPECT would carry on and dereference an empty optional below.
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->wait_seconds, c.wait);
    EXPECT_EQ(o->strict, c.strict);
    EXPECT_EQ(o->quiet, c.quiet);
    // An empty text can stand for "no archive" in the table because an empty folder name is
    // refused and so cannot come back as a result.
    EXPECT_EQ(o->archive.value_or(""), c.archive);
    EXPECT_EQ(o->batches, c.batches);
    EXPECT_EQ(o->import_file, c.import_file);
  }
  // Each line has a single fault, so the expected text does not depend on the order of the checks.
  // 86401 is one past the limit, and the empty wait leaves the message ending behind "not ".
  struct Wrong {
    CommandLine line;
    std::string error;
  } wrong[] = {
      {command({}, {"mail.in"}), "no IMPORTFILE given behind the BATCH"},
      {command({}, {}), "no BATCH and no IMPORTFILE given"},
      {command({}, {"-", "mail.in"}), "a BATCH is a file: \"-\" (standard input) cannot be archived or read twice"},
      {command({}, {"", "mail.in"}), "an empty BATCH name"},
      {command({}, {"a", "-"}), "the IMPORTFILE must be a file name"},
      {command({{"wait", "x"}}, {"a", "m"}), "--wait takes a whole number of seconds from 0 to 86400, not x"},
      {command({{"wait", "-1"}}, {"a", "m"}), "--wait takes a whole number of seconds from 0 to 86400, not -1"},
      {command({{"wait", "86401"}}, {"a", "m"}), "--wait takes a whole number of seconds from 0 to 86400, not 86401"},
      {command({{"wait", ""}}, {"a", "m"}), "--wait takes a whole number of seconds from 0 to 86400, not "},
      {command({{"archive", ""}}, {"a", "m"}), "--archive needs a folder"},
  };
  for (const Wrong& w : wrong) {
    // A new string for each case, so that a text left by the case before cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(deliver_options(w.line, error));
    EXPECT_EQ(error, w.error);
  }
}

// "incoming" has no dot and gets the extension added behind it; ".in" has its only dot in front,
// which leaves an empty stem.
TEST(MailboxLock, NameAndOwner) {
  struct {
    std::string_view import, lock;
  } names[] = {
      {"mail.in", "mail.lck"}, {"MAIL.IN", "MAIL.lck"}, {"feed.imp", "feed.lck"},
      {"mail.x.in", "mail.x.lck"}, {"incoming", "incoming.lck"}, {".in", ".lck"},
  };
  for (const auto& n : names) EXPECT_EQ(mailbox_lock_name(n.import), n.lock) << n.import;

  // The exact bytes matter because a later run reads them back through lock_owner to tell whether
  // the lock is a delivery's own.
  EXPECT_EQ(lock_text(4711), "mailfeed-deliver 4711\n");
  // The refused entries each break one rule: no digits, a pid of 0, a character behind the number,
  // a second blank (from_chars skips none), a longer word, another word.
  struct {
    std::string_view bytes;
    bool ours;
    long long pid;
  } owners[] = {
      {"mailfeed-deliver 4711\n", true, 4711},
      {"mailfeed-deliver 4711", true, 4711},
      {"", false, 0},                      // the mail box's own lock is empty
      {"mailfeed-deliver \n", false, 0},
      {"mailfeed-deliver 0\n", false, 0},
      {"mailfeed-deliver 12x\n", false, 0},
      {"mailfeed-deliver  12\n", false, 0},
      {"mailfeed-deliverer 12\n", false, 0},
      {"other 12\n", false, 0},
  };
  for (const auto& o : owners) {
    SCOPED_TRACE(printable(o.bytes));
    const LockOwner owner = lock_owner(o.bytes);
    EXPECT_EQ(owner.ours, o.ours);
    // The pid is compared for refused locks too: "12x" parses as 12, yet the owner must keep 0,
    // since its fields are set only after all checks pass.
    EXPECT_EQ(owner.pid, o.pid);
  }
  // Only a delivery's lock whose process has gone is taken away.
  EXPECT_EQ(lock_action({true, 12}, false), LockAction::remove);
  EXPECT_EQ(lock_action({true, 12}, true), LockAction::wait);
  // A lock that is not ours waits even though no owner runs: its pid of 0 says nothing about who
  // holds it.
  EXPECT_EQ(lock_action({false, 0}, false), LockAction::wait);
}

TEST(Batch, ReadingAndDecision) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string ahead;  // the import file in front of it
    bool strict;
    bool deliver;
    std::string refusal;
    // offered is compared with the messages read and dropped with losses(), which counts lost
    // messages as well: the send line with a tab expects 1 here though its refusal says "lost".
    long long offered, dropped;
  } cases[] = {
      {"whole", message("B1") + message("B2"), "", false, true, "", 2, 0},
      {"empty", "", "", true, true, "", 0, 0},
      {"no /EX at the end", message("B1") + message("B2", false), "", false, false,
       "not whole: the file ends inside message 2 (no /EX before the end of the file), as a run that stopped leaves it", 2, 1},
      {"a send line alone at the end", message("B1") + "SB ALL@NLD <PA3QRS $B2\r\n", "", false, false,
       "not whole: the file ends inside message 2 (no title line before the end of the file), as a run that stopped leaves it", 2, 1},
      {"/EX without a line end is whole", message("B1") + "SB ALL@NLD <PA3QRS $B2\r\nT\r\n/EX", "", true, true, "", 2, 0},
      {"a BID twice: delivered, reported", message("B1") + message("B1"), "", false, true, "", 2, 1},
      {"a BID twice, --strict", message("B1") + message("B1"), "", true, false,
       "--strict: 1 message of 2 will be dropped by the mail box, the first (line 5): the BID \"B1\" came before", 2, 1},
      {"a BID of the import file ahead", message("B1"), message("b1"), true, false,
       "--strict: 1 message of 1 will be dropped by the mail box, the first (line 1): the BID \"B1\" came before", 1, 1},
      {"a send line the mail box does not take, --strict", message("B1") + "SB\tALL@NLD <PA3QRS $B2\r\nT\r\n/EX\r\n",
       "", true, false,
       "--strict: 1 message of 2 will be lost by the mail box, the first (line 5): no send line (a tab "
       "behind \"SB\" is no blank): the mail box passes over the message", 2, 1},
      {"an old BID and no /EX at the end: not whole", message("B1") + message("B1", false), "", false, false,
       "not whole: the file ends inside message 2 (no /EX before the end of the file), as a run that stopped leaves it", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BidSet seen;
    // This reading is thrown away; only the BIDs it leaves in seen matter. That is how "b1" ahead
    // makes "B1" a duplicate, upper and lower case being the same to the check.
    read_batch(c.ahead, seen);
    const BatchReading r = read_batch(c.bytes, seen);
    EXPECT_EQ(r.messages, c.offered);
    EXPECT_EQ(r.summary.losses(), c.dropped);
    // No earlier delivery is passed, so only the unfinished end and strict can refuse the batch.
    const BatchDecision d = decide_batch(r, c.strict, std::nullopt);
    EXPECT_EQ(d.deliver, c.deliver);
    EXPECT_EQ(d.refusal, c.refusal);
  }
  // Delivered before wins over every other reason.
  BidSet seen;
  // The message has no /EX, so without the archived name this batch would be refused as not whole.
  const BatchDecision d = decide_batch(read_batch(message("B1", false), seen), false, "done/a.in.20261226T010000Z");
  EXPECT_FALSE(d.deliver);
  EXPECT_EQ(d.refusal, "delivered before (archived as done/a.in.20261226T010000Z)");
}

TEST(Archive, RecordAndNames) {
  const Fingerprint a = fingerprint_of("SB A\r\n"), b = fingerprint_of("SB B\r\n");
  EXPECT_NE(a, b);
  // The earlier version's hash beside it: FNV-1a's published values.
  EXPECT_EQ(fingerprint_of("").fnv, 0xcbf29ce484222325ull);
  EXPECT_EQ(fingerprint_of("a").fnv, 0xaf63dc4c8601ec8cull);
  const std::string record = record_line(a, "x.in.20261226T010000Z") + "garbage line\n" +
                             record_line(b, "y.in.20261226T010001Z");
  EXPECT_EQ(delivered_before(record, a), "x.in.20261226T010000Z");
  EXPECT_EQ(delivered_before(record, b), "y.in.20261226T010001Z");
  EXPECT_EQ(delivered_before(record, fingerprint_of("SB C\r\n")), std::nullopt);
  // Same hash, other length: not the same batch.
  EXPECT_EQ(delivered_before(record, Fingerprint{a.hash, a.size + 1, a.fnv}), std::nullopt);
  EXPECT_EQ(delivered_before(record.substr(0, record.size() - 1), b), "y.in.20261226T010001Z");
  EXPECT_TRUE(record_line(a, "x").starts_with("v2 " + tag_of(a) + " 6 x\n")) << record_line(a, "x");
}

// A batch in pieces of any size has the fingerprint of the whole; every byte, its place and
// the length count.
TEST(Archive, FingerprintInPieces) {
  std::string batch;
  for (int i = 0; i < 40; ++i) batch += "SB ALL@NLD < A $B" + std::to_string(i) + "\r\n";
  const Fingerprint whole = fingerprint_of(batch);
  for (const std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 1000u}) {
    Fingerprinter maker;
    for (std::size_t at = 0; at < batch.size(); at += piece) maker.add(std::string_view(batch).substr(at, piece));
    EXPECT_EQ(maker.result(), whole) << piece;
  }
  std::string swapped = batch;
  std::swap(swapped[8], swapped[16]);
  std::string flipped = batch;
  flipped.back() ^= 1;
  for (const std::string& other : {swapped, flipped, batch + '\0', batch.substr(0, batch.size() - 1), std::string()}) {
    EXPECT_NE(fingerprint_of(other).hash, whole.hash) << printable(other);
  }
  EXPECT_EQ(Fingerprinter(false).result().fnv, std::nullopt);
}

// The record an earlier version wrote ("<FNV-1a> <size> <name>") still names the batches it
// delivered, and only a batch of a size it names needs the FNV-1a hash.
TEST(Archive, RecordOfTheEarlierVersion) {
  const Fingerprint a = fingerprint_of("SB A\r\n");
  const std::string old_line = "e858c96dd217da90 6 x.in.20261226T010000Z\n";
  ASSERT_EQ(a.fnv, 0xe858c96dd217da90ull);
  const std::string record = old_line + record_line(fingerprint_of("SB BB\r\n"), "y");
  const std::optional<RecordEntry> found = find_record(record, a);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->archived_name, "x.in.20261226T010000Z");
  EXPECT_EQ(found->tag, "e858c96dd217da90");  // the trace the earlier version left bears it
  EXPECT_EQ(delivered_before(record, Fingerprint{a.hash, a.size, std::nullopt}), std::nullopt);
  EXPECT_TRUE(needs_fnv(record, 6));
  EXPECT_FALSE(needs_fnv(record, 7));  // the line of the current version does not need it
  EXPECT_FALSE(needs_fnv(record_line(a, "x"), 6));

  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 26} +
                    std::chrono::hours{1} + std::chrono::minutes{30} + std::chrono::seconds{5};
  EXPECT_EQ(archive_name("export.in", when, 1), "export.in.20261226T013005Z");
  EXPECT_EQ(archive_name("export.in", when, 3), "export.in.20261226T013005Z.3");
}

TEST(Batch, ReportLines) {
  BidSet seen;
  const BatchReading r = read_batch(message("B1") + message("B1") + message("B2"), seen);
  EXPECT_EQ(delivered_line("a.in", r, 0, "/var/mailbox/mail.in", std::nullopt),
            "a.in: 3 messages delivered to /var/mailbox/mail.in; 1 message of 3 will be dropped by "
            "the mail box, the first (line 5): the BID \"B1\" came before");
  BidSet fresh;
  // The tab in the batch name comes out as a backslash and a t, which keeps the report on one
  // line. With 1 message ahead the singular is used, and without losses that part is left out.
  EXPECT_EQ(delivered_line("a\tb", read_batch(message("C1"), fresh), 1, "mail.in", "done/a.20261226T000000Z"),
            "a\\tb: 1 message delivered to mail.in behind 1 message not taken yet; archived as "
            "done/a.20261226T000000Z");
  EXPECT_EQ(refused_line("a.in", {false, "why"}), "a.in: refused, not delivered: why");
}

// Not all sixteen combinations are listed: copy_is_the_batch, for one, is looked at only when both
// recorded and archived_copy are true.
TEST(Archive, StepAfterAnEarlierRun) {
  struct {
    bool recorded, archived_copy, copy_is_the_batch, unfinished_file;
    BatchStep step;
  } cases[] = {
      {false, false, false, false, BatchStep::deliver},
      {false, false, false, true, BatchStep::deliver},            // stopped before its record
      {true, false, false, true, BatchStep::deliver_recorded},    // stopped before the rename
      {true, false, false, false, BatchStep::archive_only},       // stopped before the move
      {true, true, true, false, BatchStep::archive_only},         // stopped inside the move
      {true, true, false, false, BatchStep::refuse},              // offered again
  };
  for (const auto& c : cases) {
    // A failure prints the four flags as digits in field order, so 1001 is the row that expects
    // deliver_recorded.
    EXPECT_EQ(step_for(c.recorded, c.archived_copy, c.copy_is_the_batch, c.unfinished_file), c.step)
        << c.recorded << c.archived_copy << c.copy_is_the_batch << c.unfinished_file;
  }
}

// A model of the files a delivery touches, run through step_for: a delivery killed after any
// of its steps, offered again and killed again after any of its own, and then once more to
// its end, leaves the batch in the import file and in the record exactly once, archived, and
// gone from where it stood; the same bytes offered once more are refused.
namespace {

struct Files {
  int in_import = 0;    // times the batch stands in the import file
  int recorded = 0;     // its lines in the archive's record
  bool trace = false;   // its new import file, waiting for the rename
  bool archived = false;
  bool batch = true;    // the batch file where it was
  bool linked = false;  // the archived copy is the batch file itself (linked, not yet unlinked)
};

// The steps of one delivery in the order delivery.h gives them, as far as `steps` of them
// are taken before it is killed (-1: to the end).
void deliver(Files& f, int steps) {
  const BatchStep step = step_for(f.recorded > 0, f.archived, f.archived && f.batch && f.linked, f.trace);
  std::vector<void (*)(Files&)> plan;
  const auto write_trace = +[](Files& x) { x.trace = true; };
  const auto record = +[](Files& x) { ++x.recorded; };
  const auto rename = +[](Files& x) {
    x.trace = false;
    ++x.in_import;
  };
  // A copy that stands already is the batch itself here (step_for saw to it): kept as it is.
  const auto link = +[](Files& x) {
    if (!x.archived) x.linked = true;
    x.archived = true;
  };
  const auto unlink = +[](Files& x) { x.batch = false; };
  switch (step) {
    case BatchStep::deliver: plan = {write_trace, record, rename, link, unlink}; break;
    case BatchStep::deliver_recorded: plan = {write_trace, rename, link, unlink}; break;
    case BatchStep::archive_only: plan = {link, unlink}; break;
    case BatchStep::refuse: break;
  }
  for (std::size_t i = 0; i < plan.size() && (steps < 0 || static_cast<int>(i) < steps); ++i) plan[i](f);
}

}  // namespace

TEST(Archive, ExactlyOnceOverKills) {
  for (int first = 0; first <= 5; ++first) {
    for (int second = 0; second <= 5; ++second) {
      SCOPED_TRACE("killed after " + std::to_string(first) + ", then " + std::to_string(second));
      Files f;
      deliver(f, first);
      // A pipeline offers again what stands where it was.
      if (f.batch) deliver(f, second);
      if (f.batch) deliver(f, -1);
      EXPECT_EQ(f.in_import, 1);
      EXPECT_EQ(f.recorded, 1);
      EXPECT_FALSE(f.trace);
      EXPECT_TRUE(f.archived);
      EXPECT_FALSE(f.batch);
      f.batch = true;  // the same bytes again, a file of their own
      f.linked = false;
      deliver(f, -1);
      EXPECT_EQ(f.in_import, 1);
      EXPECT_TRUE(f.batch);
    }
  }
}

// The lock's decisions against a plain reading of their rule: only a delivery's own lock, of a
// process that has gone, is taken away; the bytes of any other lock never pass for one of ours.
TEST(MailboxLock, OwnerModel) {
  const std::string texts[] = {"", "mailfeed-deliver 12\n", "mailfeed-deliver 12", "mailfeed-deliver 0\n",
                               "mailfeed-deliver -3\n", "mailfeed-deliver 12x\n", "mailfeed-deliver\n",
                               "mailfeed-deliver  12\n", "MAILFEED-DELIVER 12\n", "fbb 12\n",
                               "mailfeed-deliver 99999999999999999999\n", lock_text(4321)};
  for (const std::string& text : texts) {
    const LockOwner owner = lock_owner(text);
    // The plain reading: the word, one blank, digits with no sign, a positive number, an LF or not.
    std::string rest = text.starts_with("mailfeed-deliver ") ? text.substr(17) : "";
    if (rest.ends_with('\n')) rest.pop_back();
    const bool digits = !rest.empty() && rest.size() < 19 &&
                        rest.find_first_not_of("0123456789") == std::string::npos && std::stoll(rest) > 0;
    EXPECT_EQ(owner.ours, digits) << printable(text);
    if (digits) {
      EXPECT_EQ(owner.pid, std::stoll(rest)) << printable(text);
    }
    for (const bool running : {false, true}) {
      EXPECT_EQ(lock_action(owner, running) == LockAction::remove, digits && !running) << printable(text);
    }
  }
}
