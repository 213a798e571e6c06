// Parting an input into mails, fed whole and a byte at a time.
#include "mail_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.h"

namespace {

struct Mail {
  std::string bytes;
  long long number, line;
  bool operator==(const Mail&) const = default;
};

void PrintTo(const Mail& m, std::ostream* os) {
  *os << "{" << printable(m.bytes) << ", " << m.number << ", line " << m.line << "}";
}

std::vector<Mail> split(std::string_view input, std::size_t piece) {
  std::vector<Mail> mails;
  MailSplitter splitter([&](const SplitMail& m) {
    mails.push_back({std::string(m.bytes), m.number, m.line});
  });
  for (std::size_t at = 0; at < input.size(); at += piece) splitter.add(input.substr(at, piece));
  splitter.finish();
  return mails;
}

TEST(MailSplitter, Mails) {
  struct Case {
    std::string_view input;
    std::vector<Mail> mails;
  } cases[] = {
      {"", {}},
      {"\n\n", {}},
      // One mail, as an MTA hands it over: "From " lines are its own.
      {"Subject: a\n\ntext\n\nFrom me\n", {{"Subject: a\n\ntext\n\nFrom me\n", 1, 1}}},
      {"Subject: a\r\n\r\ntext", {{"Subject: a\n\ntext\n", 1, 1}}},
      // An mbox file: a "From " line at the start or behind an empty line begins a mail.
      {"From a\nS: 1\n\nx\n\nFrom b\nS: 2\n\ny\n",
       {{"S: 1\n\nx\n", 1, 1}, {"S: 2\n\ny\n", 2, 6}}},
      {"\n\nFrom a\nS: 1\n", {{"S: 1\n", 1, 3}}},
      {"From a\nS: 1\n\nx\nFrom not a separator\n", {{"S: 1\n\nx\nFrom not a separator\n", 1, 1}}},
      {"From a\nS: 1\n\n>From quoted\n>>From twice\n>Fromage\n",
       {{"S: 1\n\nFrom quoted\n>From twice\n>Fromage\n", 1, 1}}},
      {"From a\r\nS: 1\r\n\r\nx\r\n\r\n\r\nFrom b\r\n",
       {{"S: 1\n\nx\n\n", 1, 1}, {"", 2, 7}}},
      {"From a\nFrom b\n", {{"From b\n", 1, 1}}},  // not behind an empty line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.input));
    EXPECT_EQ(split(c.input, c.input.size() + 1), c.mails);
    EXPECT_EQ(split(c.input, 1), c.mails);
  }
}

TEST(MailSplitter, CountsLines) {
  MailSplitter splitter([](const SplitMail&) {});
  splitter.add("From a\nS: 1\n\nno end");
  splitter.finish();
  EXPECT_EQ(splitter.lines_read(), 4);
}

}  // namespace
