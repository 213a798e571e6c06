// The mail box's reading of import files, on bytes in memory.
#include "import_check.h"

#include <gtest/gtest.h>

#include <random>

#include "check_report.h"
#include "rule_cases.h"

using namespace std::string_literals;

namespace {

// Every verdict of one file, fed in pieces of the given sizes (the last size repeats).
std::vector<Verdict> check(std::string_view bytes, BidSet& seen, std::vector<std::size_t> sizes = {}) {
  std::vector<Verdict> out;
  // The callback copies each verdict into `out` in the order given. `seen` belongs to the caller,
  // so a BID imported here counts as seen in a later call with the same set.
  ImportCheck c(seen, [&](const Verdict& v) { out.push_back(v); });
  std::size_t i = 0, k = 0;
  while (i < bytes.size()) {
    // No sizes means one piece with all the bytes. Otherwise `k` moves up to the last size, which
    // then repeats: {3, 5} on 15 bytes gives pieces of 3, 5, 5 and 2.
    std::size_t n = sizes.empty() ? bytes.size() : sizes[k < sizes.size() ? k++ : sizes.size() - 1];
    // A size of 0 would leave `i` where it is and the loop would not end.
    if (n == 0) n = 1;
    n = std::min(n, bytes.size() - i);
    c.add(bytes.substr(i, n));
    i += n;
  }
  // Needed even for empty input, where the loop feeds nothing: a missing title or /EX can be
  // judged only once no more bytes can follow.
  c.finish();
  return out;
}

std::vector<Verdict> check(std::string_view bytes) {
  // A fresh set for each call: many rule cases use the same BID, $B1, and would otherwise make one
  // another's messages dropped.
  BidSet seen;
  return check(bytes, seen);
}

std::vector<Outcome> outcomes(const std::vector<Verdict>& verdicts) {
  std::vector<Outcome> out;
  for (const Verdict& v : verdicts) out.push_back(v.outcome);
  return out;
}

std::string reasons(const Verdict& v) {
  std::string out;
  for (const std::string& r : v.reasons) out += (out.empty() ? "" : "; ") + r;
  return out;
}

}  // namespace

// The table of small import files whose fate the real mail box showed.
TEST(ImportCheck, RuleCases) {
  for (const RuleCase& c : rule_cases()) {
    SCOPED_TRACE(c.name + ": " + printable(c.bytes));
    const std::vector<Verdict> verdicts = check(c.bytes);
    EXPECT_EQ(outcomes(verdicts), c.outcomes);
    // Reasons are due exactly when the outcome is something other than imported.
    for (const Verdict& v : verdicts)
      EXPECT_EQ(v.reasons.empty(), v.outcome == Outcome::imported) << reasons(v);
  }
}

// The file read in any pieces gives the verdicts of the file read at once.
TEST(ImportCheck, AnyPieces) {
  std::mt19937 random(15);
  for (const RuleCase& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Verdict> whole = check(c.bytes);
    for (int round = 0; round < 4; ++round) {
      std::vector<std::size_t> sizes;
      // Round 0 feeds single bytes, so every place in the file becomes a piece border, also
      // between CR and LF or inside "/EX".
      if (round == 0) sizes = {1};
      // Rounds 1 to 3 draw 64 sizes of at most 40, 80 and 120 bytes, so pieces fall on both sides
      // of 79 bytes. Testing `round > 0` first keeps round 0 from taking a remainder by zero.
      for (int i = 0; round > 0 && i < 64; ++i) sizes.push_back(random() % (round * 40) + 1);
      // BIDs imported in the round before would turn this round's messages into dropped ones.
      BidSet seen;
      const std::vector<Verdict> pieces = check(c.bytes, seen, sizes);
      ASSERT_EQ(pieces.size(), whole.size());
      for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].outcome, whole[i].outcome);
        EXPECT_EQ(pieces[i].reasons, whole[i].reasons);
        EXPECT_EQ(pieces[i].line, whole[i].line);
        EXPECT_EQ(pieces[i].send_line, whole[i].send_line);
      }
    }
  }
}

TEST(ImportCheck, Reasons) {
  const std::string ok_end = "\r\nT\r\ntext\r\n/EX\r\n";
  struct Case {
    std::string bytes;
    std::string reasons;
  } cases[] = {
      {"SB PE1ABC@NLD <PA3QRS $ABCDEFGHIJKLM" + ok_end,
       "the BID \"ABCDEFGHIJKLM\" is longer than 12 characters"},
      {"SB PE1ABC@NLD <PA3QRS $" + ok_end, "an empty BID (the send line ends in \" $\")"},
      {"SB PE1ABC@NLD <PA3QRS" + ok_end,
       "no BID: the mail box makes one up, so a second import is not caught"},
      {"SB PE1ABC@NLD <PA3QRS 4711" + ok_end,
       "the word \"4711\" is neither a sender (\"<\") nor a BID (\"$\")"},
      {"SB PE1ABCD@PI8HGLX.NLD <PA.QRS $X" + ok_end,
       "the addressee \"PE1ABCD\" is longer than 6 characters; the route part \"PI8HGLX\" is "
       "longer than 6 characters; the sender \"PA.QRS\" holds a \".\""},
      {"SB PE1ABC@NLD. $X" + ok_end,
       "the route \"NLD.\" ends in \".\""},
      {"SB PE1ABC@ NLD <PA3QRS $X" + ok_end,
       "the word \"NLD\" behind an \"@\" that ends a word becomes the route"},
      {"sb pe1abc@nld <pa3qrs $x1" + ok_end,
       "the addressee put in capitals; the route put in capitals; the sender put in capitals; "
       "the BID put in capitals"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\n" + std::string(61, 'T') + "\r\ntext\r\n/EX\r\n",
       "the title is cut at 60 characters"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\n" + std::string(78, 'T') + "\r\ntext\r\n/EX\r\n",
       "the title is cut at 60 characters; the title line is longer than 79 bytes with its line "
       "end: its end goes into the text"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\na\rb\r\n/EX\r\n", "CR bytes are removed from the text"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\na\x1a" "b\r\n/EX\r\n",
       "a NUL or Ctrl-Z byte in the text: the rest of its 79-byte piece is lost"},
      // Text lines about the 79-byte piece: a CR LF that ends a piece, a CR that ends one with
      // its LF in the next, a CR open into a piece that has no other control byte.
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\n" + std::string(77, 'a') + "\r\n/EX\r\n", ""},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\n" + std::string(78, 'a') + "\r\n/EX\r\n", ""},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\n" + std::string(78, 'a') + "\rb\r\n/EX\r\n",
       "CR bytes are removed from the text"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\n" + std::string(200, 'a') + "\n/EX\n", ""},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\na\r\r\n/EX\r\n", "CR bytes are removed from the text"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\nab\0c\r\n/EX\r\n"s,
       "a NUL or Ctrl-Z byte in the text: the rest of its 79-byte piece is lost"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\n" + std::string(79, 'a') + "/EX\r\n",
       "line 3 holds \"/EX\" at a 79-byte boundary: the message ends there"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\nT\r\ntext\r\n", "no /EX before the end of the file"},
      {"SB PE1ABC@NLD <PA3QRS $X\r\n", "no title line before the end of the file"},
      {"SB PE1ABC@NLD <PA3QRS $X" + ok_end + "SB PE2ABC@NLD <PA3QRS $x" + ok_end,
       "the BID \"X\" came before"},
      // Lost: never seen as a message.
      {"SBX PE1ABC@NLD" + ok_end,
       "no send line (\"SBX\" is no kind: a blank must be the second or third byte): the mail "
       "box passes over the message"},
      {" SB PE1ABC@NLD" + ok_end,
       "no send line (a blank or tab in front of \"SB\"): the mail box passes over the message"},
      {"SB\tPE1ABC@NLD" + ok_end,
       "no send line (a tab behind \"SB\" is no blank): the mail box passes over the message"},
      {"SB" + ok_end, "no send line (nothing behind \"SB\"): the mail box passes over the message"},
      {"S\x1a" "B PE1ABC" + ok_end,
       "no send line (the line is cut behind \"S\" at a NUL or Ctrl-Z byte): the mail box passes "
       "over the message"},
      {"SB A@NLD <B $X\r\nT\r\ntext\r\nSB C@NLD <D $Y" + ok_end,
       "no /EX in front of it: the mail box reads it as text of message 1"},
      {"SB A@NLD <B $X\r\nSB C@NLD <D $Y" + ok_end,
       "no /EX in front of it: the mail box reads it as the title of message 1"},
      // Text that only begins like a send line is the text of its message.
      {"SB A@NLD <B $X\r\nT\r\nSo long\r\nSB see you soon\r\ns <ops@gateway.example.nl\r\n/EX\r\n", ""},
      {"Subject: x\r\n\r\nmore\r\n\r\n", "text between messages: the mail box passes it over (lines 1 to 3)"},
      {"Return-Path: <a@b>\r\n" "SB A@NLD <B $X" + ok_end + "x", "text between messages: the mail box passes it over"},
      // Stored otherwise than written.
      {"SB PE1ABC@NLD <P(QR" + ok_end,
       "the first message taken from the file, its addressee or sender holding one of \"'()`, "
       "is stored with status A (archived, not new); no BID: stored with an empty one, so a "
       "second import is not caught"},
      {"SB PE1ABC@NLD <<PA3QR $B1" + ok_end,
       "the first message taken from the file, its addressee or sender holding a \"<\", may be "
       "stored with status A (archived, not new)"},
      {"SB PE1ABC@NLD <PA3QRS $B1" + ok_end + "SB PE1ABC@NLD <P(QR $B2" + ok_end, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    const std::vector<Verdict> verdicts = check(c.bytes);
    ASSERT_FALSE(verdicts.empty());
    EXPECT_EQ(reasons(verdicts.back()), c.reasons);
  }
}

// The line of a send line counts LF bytes; the send line is shown as written, less its end.
TEST(ImportCheck, WhereMessagesStand) {
  const std::string file =
      "\r\nSB A@NLD <B $1\r\nT\r\nx\ny\r\n/EX\r\n\r\n"
      "junk\rSB C@NLD <D $2\r\n"                          // a lone CR ends no line
      + std::string(100, 'x') + "\r\nSB E@NLD <F $3\r\nT\r\n/ex\r\n";
  const std::vector<Verdict> v = check(file);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].number, 1);
  EXPECT_EQ(v[0].line, 2);
  EXPECT_EQ(v[0].send_line, "SB A@NLD <B $1");
  EXPECT_EQ(v[0].end_line, 6);
  EXPECT_EQ(v[1].number, 0);  // text, not a message
  EXPECT_EQ(v[1].line, 8);
  EXPECT_EQ(v[1].send_line, "junk\rSB C@NLD <D $2");
  EXPECT_EQ(v[1].reasons, std::vector<std::string>{"text between messages: the mail box passes it over (lines 8 to 9)"});
  EXPECT_EQ(v[2].number, 2);
  EXPECT_EQ(v[2].line, 10);
  EXPECT_EQ(v[2].send_line, "SB E@NLD <F $3");
  EXPECT_EQ(v[2].end_line, 12);
  // A message the file ends inside has no end line.
  const std::vector<Verdict> open = check("SB A@NLD <B $1\r\nT\r\ntext\r\n");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].end_line, 0);
}

// BIDs held before (--seen, or an earlier file) drop a message; one imported is held after.
TEST(ImportCheck, SeenBids) {
  BidSet seen;
  // The blanks around the first BID, its "$" and the CR are not part of it, and the empty line
  // adds nothing, which leaves two BIDs.
  read_seen("  $1041_pa3qrs \r\n\r\nUNPROTO_MSG\n", seen);
  EXPECT_EQ(seen.size(), 2u);
  const std::string a = "SB A@NLD <B $1041_PA3QRS\r\nT\r\n/EX\r\nSB A@NLD <B $NEW1\r\nT\r\n/EX\r\n";
  EXPECT_EQ(outcomes(check(a, seen)), (std::vector{Outcome::dropped, Outcome::imported}));
  // Stored from "$NEW1" and found as "new1": the set ignores letter case, as the duplicate rule
  // needs.
  EXPECT_TRUE(seen.contains("new1"));
  const std::string b = "SB A@NLD <B $new1\r\nT\r\n/EX\r\n";
  EXPECT_EQ(outcomes(check(b, seen)), (std::vector{Outcome::dropped}));
}

// Any bytes give verdicts, never more memory than a few pieces: binary data, no line ends.
TEST(ImportCheck, AnyBytes) {
  std::mt19937 random(1);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // Random bytes seldom form a send line, so "SB " is planted every 997 bytes. Three bytes replace
  // three, so the size stays the same, and the last start, 1047847, leaves room for them.
  for (std::size_t i = 0; i < noise.size(); i += 997) noise.replace(i, 3, "SB ");
  BidSet seen;
  std::size_t judged = 0;
  ImportCheck c(seen, [&](const Verdict& v) {
    ++judged;
    // However long a line runs, the part of it kept for the report must fit in one piece.
    EXPECT_LE(v.send_line.size(), ImportCheck::kPiece);
  });
  c.add(noise);
  // Every byte here could begin a send line, but no line end comes before the end of the input.
  c.add(std::string(1 << 20, 'S'));
  c.finish();
  // Without this, a check that gave no verdicts would pass, as the callback would never test a
  // size.
  EXPECT_GT(judged, 0u);
  EXPECT_EQ(static_cast<long long>(judged), c.messages());
}

// What a caller learns of a whole file from its verdicts: the counts, the first loss, and
// whether the file ends inside a message (the file of a run that stopped).
TEST(CheckSummary, FromVerdicts) {
  const std::string ok = "SB A@NLD <B $S1\r\nT\r\n/EX\r\n";
  struct Case {
    std::string bytes;
    std::string counts;  // imported changed dropped lost
    bool ends_inside;
    long long first_loss_line;
    std::string first_loss;
  } cases[] = {
      {ok + "\r\n" + "SB a@NLD <B $S2\r\nT\r\n/EX\r\n", "1 1 0 0", false, 0, ""},
      {ok + "SB A@NLD <B $S1\r\nT\r\n/EX\r\n" + "SB C@NLD <B $S2\r\nT\r\ntext",
       "1 0 2 0", true, 4, "the BID \"S1\" came before"},
      {ok + "SB A@NLD <B $S2\r\nT\r\n", "1 0 1 0", true, 4, "no /EX before the end of the file"},
      {ok + "SBX A@NLD <B $S2\r\nT\r\n", "1 0 0 1", true, 4,
       "no send line (\"SBX\" is no kind: a blank must be the second or third byte): the mail "
       "box passes over the message"},
      {ok + "junk\r\n", "1 0 0 1", false, 4, "text between messages: the mail box passes it over"},
      {"SB A@NLD <B $S1\r\nT\r\ntext\r\nSB C@NLD <D $S2\r\nT\r\n/EX\r\n", "1 0 0 1", false, 4,
       "no /EX in front of it: the mail box reads it as text of message 1"},
      {"", "0 0 0 0", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    CheckSummary s;
    for (const Verdict& v : check(c.bytes)) s.count(v);
    // Joined into one string, so that a failure shows all four counts together.
    EXPECT_EQ(std::to_string(s.imported) + " " + std::to_string(s.changed) + " " +
                  std::to_string(s.dropped) + " " + std::to_string(s.lost),
              c.counts);
    EXPECT_EQ(s.offered, s.imported + s.changed + s.dropped + s.lost);
    EXPECT_EQ(s.losses(), s.dropped + s.lost);
    // The counts cannot tell this: the fourth and sixth cases both give "1 0 0 1", but in the
    // sixth the /EX of the swallowed message closes the one before it.
    EXPECT_EQ(s.ends_inside_message, c.ends_inside);
    EXPECT_EQ(s.first_loss_line, c.first_loss_line);
    EXPECT_EQ(s.first_loss, c.first_loss);
  }
}

// The set as its table grows: every BID held once, in any letter case, the empty one apart,
// none that was not put in.
TEST(BidSet, ManyBids) {
  BidSet set;
  EXPECT_FALSE(set.contains(""));
  EXPECT_FALSE(set.contains("A"));
  constexpr int kBids = 100000;
  for (int i = 0; i < kBids; ++i) set.insert("b" + std::to_string(i));
  set.insert("B17");  // held already, in capitals
  set.insert("");
  set.insert("");
  EXPECT_EQ(set.size(), static_cast<std::size_t>(kBids) + 1);
  for (int i = 0; i < kBids; i += 7) EXPECT_TRUE(set.contains("B" + std::to_string(i))) << i;
  for (int i = kBids; i < kBids + 1000; ++i) EXPECT_FALSE(set.contains("b" + std::to_string(i))) << i;
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("b1234567890123"));  // longer than a BID can be: never held
}
