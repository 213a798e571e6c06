// The forward file's messages to Internet mail and notes, on bytes in memory.
#include "outbound_mail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "import_check.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The forward file the real mail box wrote for three messages imported for @INET.
std::string mailbox_file() { return read_file(OUTBOUND_TESTDATA "/inet.fwd"); }

// A message as the mail box writes it, from its title and the user's lines.
std::string message(const std::string& title, const std::vector<std::string>& text,
                    const std::string& from = "X0ABC", const std::string& bid = "BID0009") {
  std::string out = "SP X0DEST @ INET < " + from + " $" + bid + "\r\n" + title + "\r\n" +
                    "R:270101/2054Z @:X0BBS.LOC.TEST #:101 [Nowhere] $:" + bid + "\r\n\r\n" +
                    "From: " + from + "@X0BBS.LOC.TEST\r\nTo  : X0DEST@INET\r\n\r\n";
  for (const std::string& line : text) out += line + "\r\n";
  return out + "/EX\r\n";
}

ForwardMessage one(const std::string& bytes) {
  std::vector<ForwardMessage> m = forward_messages(bytes);
  EXPECT_EQ(m.size(), 1u);
  return m.empty() ? ForwardMessage{} : m[0];
}

const auto kNoon = std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + std::chrono::hours(12);

}  // namespace

// The real mail box's bytes: each message, its fields, its mail box header left out of the text.
TEST(ForwardMessages, WhatTheMailBoxWrites) {
  const std::string file = mailbox_file();
  const std::vector<ForwardMessage> m = forward_messages(file);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].send_line, "SP X0DEST @ INET < X0ABC $BID0001");
  EXPECT_EQ(m[0].title, "user@example.org");
  EXPECT_EQ(m[0].bid, "BID0001");
  EXPECT_EQ(m[0].from_line, "X0ABC@X0BBS.LOC.TEST");
  ASSERT_EQ(m[0].routes.size(), 1u);
  EXPECT_EQ(m[0].routes[0], "R:270101/2054Z @:X0BBS.LOC.TEST #:101 [Nowhere] $:BID0001");
  EXPECT_EQ(m[0].text, (std::vector<std::string>{"Hello there", "second line \x82\xe9"}));
  EXPECT_EQ(m[1].text, (std::vector<std::string>{"To: other@example.net", "", "body text"}));
  EXPECT_EQ(m[2].from, "X0DEF");
  EXPECT_EQ(m[0].bytes + m[1].bytes + m[2].bytes, file);
  for (const ForwardMessage& f : m) EXPECT_FALSE(f.unfinished);
}

// A file the mail box stopped writing: the last message is known to be unfinished and is not sent.
TEST(ForwardMessages, EndsInsideMessage) {
  std::string file = mailbox_file();
  file.resize(file.size() - 12);
  const std::vector<ForwardMessage> m = forward_messages(file);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[2].unfinished);
  std::string why;
  EXPECT_FALSE(outbound_mail(m[2], "example.org", kNoon, why));
  EXPECT_EQ(why, "the forward file ends inside the message");
}

TEST(InternetAddress, Forms) {
  const struct {
    const char* address;
    bool ok;
  } cases[] = {
      {"user@example.org", true},      {"first.last+tag@mail.example.co.uk", true},
      {"a%b@example.org", true},       {"user@example", false},
      {"user@EXAMPLE.ORG", true},      {"user@example.o", false},
      {"user@example.123", false},     {"-oQ/tmp@example.org", false},
      {"user name@example.org", false}, {"user@exa_mple.org", false},
      {"<user@example.org>", false},   {"user@@example.org", false},
      {"user@.example.org", false},    {"user@example..org", false},
      {".user@example.org", false},    {"us..er@example.org", false},
      {"X0ABC@INET", false},           {"user@-example.org", false},
      {"\"quoted\"@example.org", false}, {"user@example.org\r", false},
      {"", false},                     {"@example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_internet_address(c.address), c.ok) << c.address;
}

// Where the address comes from, what the subject and the text become, and why a message is not sent.
TEST(OutboundMail, AddressSubjectAndText) {
  const struct {
    std::string title;
    std::vector<std::string> text;
    const char* recipient;  // nullptr: not sent
    const char* subject_or_why;
    const char* body;
  } cases[] = {
      {"user@example.org", {"Hi"}, "user@example.org", "(no subject)", "Hi\n"},
      {" user@example.org ", {"Hi"}, "user@example.org", "(no subject)", "Hi\n"},
      {"A question", {"To: other@example.net", "", "body"}, "other@example.net", "A question", "body\n"},
      {"A question", {"to:  <other@example.net> ", "body"}, "other@example.net", "A question", "body\n"},
      {"A question", {"TO:other@example.net"}, "other@example.net", "A question", ""},
      // The To: line wins over a title that is an address too.
      {"user@example.org", {"To: other@example.net", "x"}, "other@example.net", "user@example.org", "x\n"},
      // Only the first line counts; a To: further down is text.
      {"A question", {"Hello", "To: other@example.net"}, nullptr,
       "no Internet address: neither the title nor a first line \"To: ADDRESS\" names one", ""},
      {"A question", {"To: X0ABC@X0BBS"}, nullptr,
       "the first line \"To: X0ABC@X0BBS\" names no Internet address", ""},
      {"A question", {"To:"}, nullptr, "the first line \"To: \" names no Internet address", ""},
      {"", {}, nullptr,
       "no Internet address: neither the title nor a first line \"To: ADDRESS\" names one", ""},
  };
  for (const auto& c : cases) {
    const ForwardMessage m = one(message(c.title, c.text));
    std::string why;
    const std::optional<OutboundMail> mail = outbound_mail(m, "Gate.Example.NL", kNoon, why);
    SCOPED_TRACE(c.title + " / " + (c.text.empty() ? "" : c.text[0]));
    if (!c.recipient) {
      EXPECT_FALSE(mail);
      EXPECT_EQ(why, c.subject_or_why);
      continue;
    }
    ASSERT_TRUE(mail) << why;
    EXPECT_EQ(mail->recipient, c.recipient);
    EXPECT_EQ(mail->sender, "x0abc%x0bbs@gate.example.nl");
    EXPECT_EQ(mail->message_id, "<BID0009@gate.example.nl>");
    const std::string& b = mail->bytes;
    EXPECT_NE(b.find("\nSubject: " + std::string(c.subject_or_why) + "\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\nTo: " + std::string(c.recipient) + "\n"), std::string::npos) << b;
    EXPECT_EQ(b.substr(b.find("\n\n") + 2), c.body);
  }
}

// The whole mail of the mail box's first message: every header, the text from code page 437.
TEST(OutboundMail, WholeMail) {
  const std::vector<ForwardMessage> m = forward_messages(mailbox_file());
  std::string why;
  const std::optional<OutboundMail> mail = outbound_mail(m[0], "example.nl", kNoon, why);
  ASSERT_TRUE(mail) << why;
  EXPECT_EQ(mail->bytes,
            "From: X0ABC <x0abc%x0bbs@example.nl>\n"
            "To: user@example.org\n"
            "Subject: (no subject)\n"
            "Date: Fri, 01 Jan 2027 20:54:00 +0000\n"
            "Message-ID: <BID0001@example.nl>\n"
            "X-BBS-Route: R:270101/2054Z @:X0BBS.LOC.TEST #:101 [Nowhere] $:BID0001\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=utf-8\n"
            "Content-Transfer-Encoding: quoted-printable\n"
            "\n"
            "Hello there\n"
            "second line =C3=A9=CE=98\n");
}

// The sender's address, so that a reply comes back as "SP CALL @ BBS"; a message with no
// sender a reply can reach is not sent.
TEST(OutboundMail, Sender) {
  std::string bytes = message("user@example.org", {"x"});
  std::string why;
  EXPECT_EQ(outbound_mail(one(bytes), "example.nl", kNoon, why)->sender, "x0abc%x0bbs@example.nl");
  // Without a From: line: the send line's sender, and the mail box of the first R: line.
  std::string no_from = "SP X0DEST @ INET < X0QRS $B1\r\nuser@example.org\r\n"
                        "R:270101/2100Z @:X0NEAR.LOC #:5 $:B1\r\n"
                        "R:270101/2054Z @:X0FAR.LOC #:7 $:B1\r\n\r\ntext\r\n/EX\r\n";
  const ForwardMessage m = one(no_from);
  EXPECT_EQ(m.text, std::vector<std::string>{"text"});
  const std::optional<OutboundMail> mail = outbound_mail(m, "example.nl", kNoon, why);
  ASSERT_TRUE(mail) << why;
  EXPECT_EQ(mail->sender, "x0qrs%x0far@example.nl");
  EXPECT_NE(mail->bytes.find("Date: Fri, 01 Jan 2027 20:54:00 +0000\n"), std::string::npos);
  EXPECT_NE(mail->bytes.find("X-BBS-Route: R:270101/2100Z @:X0NEAR.LOC #:5 $:B1\n"
                             "X-BBS-Route: R:270101/2054Z @:X0FAR.LOC #:7 $:B1\n"),
            std::string::npos);
  EXPECT_FALSE(outbound_mail(one(message("user@example.org", {"x"}, "X0<>")), "example.nl", kNoon, why));
  EXPECT_EQ(why, "the sender \"X0<>@X0BBS.LOC.TEST\" is no call a reply can come back to");
}

TEST(OutboundMail, Dates) {
  const struct {
    const char* route;
    const char* date;
  } cases[] = {
      {"R:270101/2054Z @:X0BBS", "Fri, 01 Jan 2027 20:54:00 +0000"},
      {"R:991231/2359Z", "Fri, 31 Dec 1999 23:59:00 +0000"},
      {"R:240229/0000Z", "Thu, 29 Feb 2024 00:00:00 +0000"},
      {"R:230229/0000Z", ""},  // no such day
      {"R:270101/2460Z", ""},
      {"R:2701x1/2054Z", ""},
      {"R:270101", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(route_date(c.route), c.date) << c.route;
  // A message without a readable time has the time of the run.
  std::string bytes = message("user@example.org", {"x"});
  bytes.replace(bytes.find("R:270101"), 8, "R:27xx01");
  std::string why;
  EXPECT_NE(outbound_mail(one(bytes), "example.nl", kNoon, why)->bytes.find(
                "Date: Sat, 02 Jan 2027 12:00:00 +0000\n"),
            std::string::npos);
}

TEST(OutboundMail, MessageIds) {
  const struct {
    const char* bid;
    const char* id;
  } cases[] = {
      {"1041_PA3QRS", "<1041_PA3QRS@example.nl>"},
      {"A.B>C", "<A=2EB=3EC@example.nl>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_id_of(one(message("t", {}, "X0ABC", c.bid)), "Example.NL"), c.id);
  // Without a BID: one made from the message's bytes, the same each time.
  const std::string no_bid = "SP X0DEST @ INET < X0ABC\r\nuser@example.org\r\ntext\r\n/EX\r\n";
  const std::string id = message_id_of(one(no_bid), "example.nl");
  EXPECT_EQ(id.size(), std::string("<x0123456789abcdef@example.nl>").size());
  EXPECT_EQ(id, message_id_of(one(no_bid), "example.nl"));
}

TEST(Encodings, TextAndHeaders) {
  EXPECT_EQ(utf8_of_cp437("a\tb\x01\x82\xe9\x7f"), "a\tb\xe2\x98\xba\xc3\xa9\xce\x98\xe2\x8c\x82");
  const struct {
    std::vector<std::string> lines;
    std::string qp;
  } cases[] = {
      {{"plain", ""}, "plain\n\n"},
      {{"a=b \xc3\xa9"}, "a=3Db =C3=A9\n"},
      {{"ends in blank "}, "ends in blank=20\n"},
      {{"tab\t"}, "tab=09\n"},
      {{std::string(80, 'x')}, (std::string(75, 'x') + "=\n" + std::string(5, 'x') + "\n")},
      {{std::string(74, 'x') + "\xc3\xa9"}, (std::string(74, 'x') + "=\n=C3=A9\n")},
      {{std::string(76, 'x')}, (std::string(76, 'x') + "\n")},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_printable(c.lines), c.qp);
  EXPECT_EQ(header_text("A question"), "A question");
  EXPECT_EQ(header_text("caf\xc3\xa9 ok?"), "=?utf-8?q?caf=C3=A9_ok=3F?=");
  // Long text: several encoded words, none over 75 characters, no character split.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  const std::string long_one = header_text(accents);
  std::size_t start = 0;
  int words = 0;
  while (start < long_one.size()) {
    std::size_t end = long_one.find("\n ", start);
    if (end == std::string::npos) end = long_one.size();
    const std::string word = long_one.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    EXPECT_TRUE(word.starts_with("=?utf-8?q?") && word.ends_with("?=")) << word;
    EXPECT_EQ((word.size() - 12) % 6, 0u) << word;
    ++words;
    start = end + 2;
  }
  EXPECT_GT(words, 1);
}

// The note back is in the import form the mail box takes whole: to the sender, under a BID made
// from the message's, with no line longer than the mail box's piece.
TEST(Note, ImportForm) {
  const std::vector<ForwardMessage> m = forward_messages(mailbox_file());
  const std::string reason = "the mail system refused it: " + std::string(300, 'r') +
                             " /EX\nSP X0EVIL < X0ABC";
  const std::string note = note_for(m[2], reason);
  EXPECT_TRUE(note.starts_with("SP X0DEF < INET $N")) << note;
  EXPECT_NE(note.find("\r\nNot sent: no address here\r\n"), std::string::npos);
  EXPECT_EQ(note, note_for(m[2], reason));
  EXPECT_NE(note.substr(0, note.find("\r\n")), note_for(m[1], reason).substr(0, note.find("\r\n")));
  std::vector<Verdict> verdicts;
  BidSet seen;
  ImportCheck check(seen, [&](const Verdict& v) { verdicts.push_back(v); });
  check.add(note + note_for(m[0], "x"));
  check.finish();
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].outcome, Outcome::imported) << (verdicts[0].reasons.empty() ? "" : verdicts[0].reasons[0]);
  EXPECT_EQ(verdicts[1].outcome, Outcome::imported);
  std::size_t start = 0;
  while (start < note.size()) {
    const std::size_t end = note.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - start, ImportCheck::kPiece);
    start = end + 2;
  }
  // Text quoted in the note never begins a line: a long word beginning "/EX" or a send line
  // stays inside the note.
  ForwardMessage tricky = m[2];
  tricky.title = "/EX" + std::string(90, 'x');
  tricky.send_line = "SP X0DEST @ INET < X0DEF $B " + std::string(60, 'y');
  const std::string tricky_note = note_for(tricky, "SB ALL @ WW < X0DEF " + std::string(70, 'z'));
  std::vector<Verdict> tricky_verdicts;
  BidSet fresh;
  ImportCheck tricky_check(fresh, [&](const Verdict& v) { tricky_verdicts.push_back(v); });
  tricky_check.add(tricky_note);
  tricky_check.finish();
  ASSERT_EQ(tricky_verdicts.size(), 1u) << tricky_note;
  EXPECT_EQ(tricky_verdicts[0].outcome, Outcome::imported) << tricky_note;
  // A long title is cut to what the mail box keeps.
  ForwardMessage long_title = m[2];
  long_title.title = std::string(60, 't');
  const std::string cut = note_for(long_title, "x");
  EXPECT_NE(cut.find("\r\nNot sent: " + std::string(50, 't') + "\r\n"), std::string::npos);
}

TEST(Record, LatestStateCounts) {
  const std::string record = record_line(Handed::handing, "<A@x>") + record_line(Handed::sent, "<A@x>") +
                             record_line(Handed::handing, "<B@x>") + record_line(Handed::noted, "<C@x>") +
                             record_line(Handed::handing, "<A@x>") + "sent <D@x>";  // cut short
  const auto states = read_record(record);
  EXPECT_EQ(states.at("<A@x>"), Handed::sent);
  EXPECT_EQ(states.at("<B@x>"), Handed::handing);
  EXPECT_EQ(states.at("<C@x>"), Handed::noted);
  EXPECT_EQ(states.count("<D@x>"), 0u);  // a line without its end was cut short
}

TEST(Record, StatusAndLine) {
  const struct {
    int status;
    Taken taken;
  } cases[] = {{0, Taken::yes}, {67, Taken::refused}, {68, Taken::refused}, {65, Taken::refused},
               {77, Taken::refused}, {75, Taken::later}, {69, Taken::later}, {1, Taken::later},
               {127, Taken::later}, {-1, Taken::later}};
  for (const auto& c : cases) EXPECT_EQ(taken_by_status(c.status), c.taken) << c.status;
  EXPECT_EQ(run_line({}), "0 mails handed over, 0 notes sent back, 0 messages kept");
  EXPECT_EQ(run_line({1, 1, 2, 0, "the mail system is not there"}),
            "1 mail handed over, 1 note sent back, 2 messages kept (the mail system is not there)");
  EXPECT_EQ(run_line({2, 0, 0, 1, ""}),
            "2 mails handed over, 0 notes sent back, 0 messages kept; 1 message was done by a run before");
}
