// The plain reading of mail on the fuzz target's own seeds: what it can tell, and that it
// says it does not know where a form is beyond it.
#include "plain_mail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the named seed whole by draining the stream buffer, so white space and line ends come
// through as stored. A file that cannot be opened gives an empty string, not an error, and shows
// up only in the checks that follow.
std::string seed(const char* name) {
  std::ifstream in(std::string(FIT_SEEDS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(PlainMail, MailsOfAnMbox) {
  const std::vector<std::string> mails = reference::mails_of(seed("three_mails.mbox"));
  // ASSERT, not EXPECT: mails[1] and mails[2] below would index past the end of a shorter list.
  ASSERT_EQ(mails.size(), 3u);
  const reference::PlainMail second = reference::plain_mail(mails[1]);
  EXPECT_EQ(second.message_id, "two@example.nl");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(second.text_lines, (Lines{"The second mail.", "From the quoted line."}));
  EXPECT_EQ(reference::plain_mail(mails[2]).message_id, "one@example.nl");
  EXPECT_EQ(reference::mails_of("\n\n").size(), 0u);
  // Neither the leading empty line nor a body line that begins with "From " after an empty line
  // may add a mail.
  EXPECT_EQ(reference::mails_of("\nSubject: x\n\nFrom here\n").size(), 1u);
}

TEST(PlainMail, Forms) {
  const reference::PlainMail alternative = reference::plain_mail(seed("alternative.eml"));
  EXPECT_TRUE(alternative.text_known);
  EXPECT_EQ(alternative.text_lines, (Lines{"The plain text.", "Its last line."}));
  const reference::PlainMail files = reference::plain_mail(seed("attachments.eml"));
  EXPECT_TRUE(files.attachments_known);
  EXPECT_EQ(files.attachment_names, (Lines{"log.pdf", "map.png"}));
  EXPECT_EQ(files.text_lines, Lines{"Two files attached."});

  struct Unknown {
    const char* why;
    // For example, "A=3DB" in quoted-printable stands for "A=B", and in flowed text the space
    // ending "A " joins it to "B", so the raw lines would be a wrong answer.
    std::string mail;
  } unknown[] = {
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\nA=3DB\n"},
      {"flowed", "Content-Type: text/plain; format=flowed\n\nA \nB\n"},
      {"8-bit text", "Subject: x\n\n\xe9t\xe9\n"},
      {"two types", "Content-Type: text/plain\nContent-Type: text/html\n\nA\n"},
      {"no header", "\nA\n"},
      {"a header line of no form", "Subject x\n\nA\n"},
      {"an empty text", "Subject: x\n\n \n"},
  };
  for (const Unknown& u : unknown) {
    // Names the table row in a failure, since all rows share one EXPECT.
    SCOPED_TRACE(u.why);
    EXPECT_FALSE(reference::plain_mail(u.mail).text_known);
  }
  EXPECT_EQ(reference::plain_mail("Subject: x\n\nA\n").id, reference::PlainMail::Id::none);
  // A Message-ID that is there but has a space inside must be told apart from a missing one, which
  // gives none.
  EXPECT_EQ(reference::plain_mail("Message-ID: <a b@c>\n\nA\n").id,
            reference::PlainMail::Id::unknown);
}
