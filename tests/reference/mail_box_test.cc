// The plain reading of the mail box against the table of small import files whose fate the real
// mail box showed: every case gives the fates the mail box gave, message by message.
#include "mail_box.h"

#include <gtest/gtest.h>

#include <vector>

#include "rule_cases.h"

namespace {

Outcome as_outcome(reference::Fate fate) {
  switch (fate) {
    case reference::Fate::imported: return Outcome::imported;
    case reference::Fate::changed: return Outcome::changed;
    case reference::Fate::dropped: return Outcome::dropped;
    case reference::Fate::lost: break;
  }
  return Outcome::lost;
}

}  // namespace

TEST(MailBoxReading, RuleCases) {
  for (const RuleCase& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    reference::HeldBids held;
    std::vector<Outcome> got;
    for (const reference::MessageFate& m : reference::mail_box_reading(c.bytes, held))
      got.push_back(as_outcome(m.fate));
    EXPECT_EQ(got, c.outcomes);
  }
}

// A file imported a second time: every BID it stored the first time is held, so each of those
// messages is dropped now, and nothing else changes.
TEST(MailBoxReading, SecondImportDropsWhatTheFirstStored) {
  const std::string file =
      "SB ALL@NLD <PA3QRS $A1\r\nT\r\ntext\r\n/EX\r\n"
      "SP PE1ABC@NLD <PA3QRS\r\nno BID\r\n/EX\r\n"
      "SB ALL@NLD <PA3QRS $A2\r\nT\r\n/EX\r\n";
  reference::HeldBids held;
  const auto first = reference::mail_box_reading(file, held);
  const auto second = reference::mail_box_reading(file, held);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[0].fate, reference::Fate::imported);
  EXPECT_EQ(first[1].fate, reference::Fate::changed);
  EXPECT_EQ(second[0].fate, reference::Fate::dropped);
  EXPECT_EQ(second[1].fate, reference::Fate::changed);
  EXPECT_EQ(second[2].fate, reference::Fate::dropped);
  EXPECT_EQ(held.size(), 2u);
}
