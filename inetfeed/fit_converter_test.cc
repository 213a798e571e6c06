// The --fit conversion of whole mails in memory, judged by the mail box's reading of the import
// file (mailfeed_check) where that is the point.
#include "fit_converter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "import_check.h"
#include "recording_output.h"
#include "text.h"

namespace {

using Lines = std::vector<std::string>;

// What one run of the converter leaves behind: the written lines without their line ends, the
// skipped mails, and the counter values shown, one for each mail.
struct Conversion {
  Lines lines;
  std::vector<SkippedMail> skipped;
  std::vector<Int> counts;
  std::string import_file() const {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
  }
};

// Feeds the input in pieces of `piece` bytes, the last one shorter if need be: 10 bytes in pieces
// of 4 go in as 4, 4 and 2. `piece` must not be 0, or the loop would never move on. No addressing
// is passed, so the send lines come from the mail's own addresses.
Conversion convert(std::string_view input, std::size_t piece = 4096) {
  RecordingOutput out;
  Conversion result;
  FitConverter converter(out, "PI8GW", [&](const SkippedMail& m) { result.skipped.push_back(m); });
  for (std::size_t at = 0; at < input.size(); at += piece) converter.add(input.substr(at, piece));
  converter.finish();
  // Taken only after finish, because nothing in the input marks the end of the last mail.
  result.lines = out.lines;
  result.counts = out.counts;
  return result;
}

// Reads an import file as the mail box would and gives the verdicts in file order. The BID set is
// new on each call, so a message can repeat another of the same file but none of an earlier call.
std::vector<Verdict> judge(const std::string& import_file) {
  BidSet seen;
  std::vector<Verdict> verdicts;
  ImportCheck check(seen, [&](const Verdict& v) { verdicts.push_back(v); });
  check.add(import_file);
  check.finish();
  return verdicts;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the line ends as they are. A file that cannot be opened gives an empty
  // string, which Corpus checks for.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FitConverter, Mails) {
  struct Case {
    std::string_view name, mail;
    Lines lines;  // behind the send line, up to and with "/EX"
    std::string send_start;
  } cases[] = {
      {"encoded words, quoted-printable, display names",
       "From: =?utf-8?q?J=C3=BCrgen?= <dl1abc@example.de>\n"
       "To: Piet de Vries <pe1abc@example.org>\n"
       "Subject: =?iso-8859-1?q?Caf=E9_zaterdag?=\n"
       "Date: Sat, 19 Dec 2026 10:02:05 +0100\n"
       "Message-ID: <1@example.de>\n"
       "Content-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: quoted-printable\n\n"
       "Tot z=C3=A9ker=\n straks\n/EX\n",
       {"Caf\x82 zaterdag", "From: J\x81rgen <dl1abc@example.de>, Sat, 19 Dec 2026 10:02:05 +0100",
        "", "Tot z\x82ker straks", " /EX", "/EX"},
       "SP PE1ABC@ZOPRAK <DL1ABC $"},
      {"attachments named, never copied",
       "From: Ops <ops@example.net>\nTo: all@example.net\nSubject: log\n"
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsee log\n"
       "--b\nContent-Type: application/octet-stream; name=log.gz\n"
       "Content-Transfer-Encoding: base64\n\nAAECAwQF\n--b--\n",
       {"log", "From: Ops <ops@example.net>", "", "see log", "", "[Attachment: log.gz, application/octet-stream, 6 bytes]", "/EX"},
       "SB ALL@ZOPRAK <OPS $"},
      {"HTML only, no subject, no To",
       "From: news@shop.example\nContent-Type: text/html\n\n<p>Hello &amp; bye</p>\n",
       {"(no subject)", "From: news@shop.example", "", "Hello & bye", "/EX"},
       "SB ALL@ZOPRAK <NEWS $"},
      {"plain chosen over HTML, Cc when no To",
       "From: x.y@z\nCc: pd0xyz@z\nSubject: alt\nContent-Type: multipart/alternative; boundary=a\n\n"
       "--a\nContent-Type: text/html\n\n<b>html</b>\n--a\nContent-Type: text/plain\n\nplain\n--a--\n",
       {"alt", "From: x.y@z", "", "plain", "/EX"},
       "SP PD0XYZ@ZOPRAK <PI8GW $"},
      {"a multipart without its closing line",
       "From: a@b\nSubject: cut\nContent-Type: multipart/mixed; boundary=q\n\n--q\n\npart one\n",
       {"cut", "From: a@b", "", "part one", "/EX"},
       "SB ALL@ZOPRAK <A $"},
  };
  // In the first mail "=" at a line's end joins two lines, é becomes the CP437 byte 0x82, and the
  // text's own /EX gets a blank in front so that it cannot end the message. Eight base64
  // characters, AAECAwQF, make the 6 bytes named for log.gz. Without the gateway's addressing,
  // letters alone do for a sender (OPS, NEWS, A), but x.y has a dot and gives way to PI8GW.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion got = convert(c.mail);
    ASSERT_TRUE(got.skipped.empty());
    ASSERT_FALSE(got.lines.empty());
    EXPECT_TRUE(got.lines[0].starts_with(c.send_start)) << got.lines[0];
    EXPECT_EQ(Lines(got.lines.begin() + 1, got.lines.end()), c.lines);
    for (const Verdict& v : judge(got.import_file())) {
      EXPECT_EQ(v.outcome, Outcome::imported) << v.send_line;
    }
  }
}

TEST(FitConverter, SkipsWhatIsNoMail) {
  const Conversion got = convert(
      "From a\nSubject: one\n\ntext\n\nFrom b\nno header here\n\nFrom c\n\nFrom d\nSubject: two\n\n");
  ASSERT_EQ(got.skipped.size(), 2u);
  EXPECT_EQ(got.skipped[0].number, 2);
  EXPECT_EQ(got.skipped[0].line, 6);
  EXPECT_EQ(got.skipped[0].reason, "no header");
  EXPECT_EQ(got.skipped[1].number, 3);
  EXPECT_EQ(got.skipped[1].line, 9);
  const std::vector<Verdict> verdicts = judge(got.import_file());
  ASSERT_EQ(verdicts.size(), 2u);
  // The counter is shown before each mail is read and holds converted plus skipped, so the two
  // skipped mails move it as well.
  EXPECT_EQ(got.counts, (std::vector<Int>{0, 1, 2, 3}));
}

TEST(FitConverter, MailsWithoutMessageIdKeptApart) {
  const std::string head = "From: a@b\nSubject: same\nDate: Mon, 21 Dec 2026 08:00:00 +0000\n";
  const Conversion got = convert("From x\n" + head + "\none\n\nFrom x\n" + head +
                                 "Received: by another hop\n\none\n\nFrom x\n" + head + "\ntwo\n");
  std::vector<std::string> sends;
  for (const std::string& line : got.lines) {
    if (line.starts_with("SB ")) sends.push_back(line);
  }
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0], sends[1]);  // the same mail, delivered twice
  // Addressee and sender are the same, so only the BID can tell the lines apart. Without a
  // Message-ID it is hashed from the header key and the body, and here only the body, one against
  // two, differs.
  EXPECT_NE(sends[0], sends[2]);
}

// The corpus: Python's test mails and our own, in one mbox file. The mail box takes every mail
// as written, but for those whose Message-ID came before, which it drops as repeats, and the
// one test mail without a header, which is skipped.
TEST(FitConverter, Corpus) {
  const std::string mbox = read_file(FIT_CORPUS_DIR "/corpus.mbox");
  ASSERT_FALSE(mbox.empty());
  const Conversion got = convert(mbox);
  ASSERT_EQ(got.skipped.size(), 1u);
  EXPECT_EQ(got.skipped[0].number, 20);
  EXPECT_EQ(got.skipped[0].line, 869);

  // The Message-IDs in the order of the mails the tool converted.
  std::vector<std::string> ids;
  const std::regex id_line("^Message-I[Dd]:[ \t]*(\\S*)", std::regex::icase);
  // Matches the corpus's own separator, so a body line that merely begins "From " does not start a
  // mail here.
  const std::regex from_line("^From corpus@");
  std::string id;
  bool first = true;
  long long number = 0;
  std::size_t at = 0;
  while (at < mbox.size()) {
    std::size_t end = mbox.find('\n', at);
    if (end == std::string::npos) end = mbox.size();
    const std::string line = mbox.substr(at, end - at);
    at = end + 1;
    if (std::regex_search(line, from_line)) {
      // `number` is still that of the mail just ended, as it goes up only below. Mail 20 was
      // skipped and has no verdict, so its identifier is left out.
      if (!first && number != 20) ids.push_back(id);
      first = false;
      ++number;
      id.clear();
      continue;
    }
    std::smatch m;
    // The first identifier found in a mail stands; one further down, as in an enclosed mail, does
    // not replace it.
    if (id.empty() && std::regex_search(line, m, id_line)) id = m[1];
  }
  // No separator follows the last mail, so its identifier is added here.
  ids.push_back(id);

  const std::vector<Verdict> verdicts = judge(got.import_file());
  ASSERT_EQ(verdicts.size(), ids.size());
  std::set<std::string> seen_ids;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE("mail " + std::to_string(i + 1) + " " + ids[i]);
    // An empty identifier is never a repeat and never enters the set, because such mails get their
    // BID from header and body. For one seen before, insert reports false.
    const bool repeat = !ids[i].empty() && !seen_ids.insert(ids[i]).second;
    EXPECT_EQ(verdicts[i].outcome, repeat ? Outcome::dropped : Outcome::imported)
        << verdicts[i].send_line;
  }
  // The same input gives the same file, BIDs and all, fed in any pieces.
  EXPECT_EQ(convert(mbox, 1).lines, got.lines);
  EXPECT_EQ(convert(mbox, 777).lines, got.lines);
  // No attachment's bytes reach the text: the PDF of our own mails is named, not copied.
  const std::string file = got.import_file();
  EXPECT_NE(file.find("[Attachment: verslag.pdf, application/pdf, 2064 bytes]"), std::string::npos);
  EXPECT_EQ(file.find("JVBERi0"), std::string::npos);  // "%PDF-" in base64
}

// One mail handed over for several recipients, and the same mail handed over again, one
// recipient a call: the mail box takes every message once, and the second hand-over not again.
TEST(FitConverter, AddressedMailHasABidPerAddressee) {
  // The converters hold a pointer to this, so it is declared outside hand_over, which changes only
  // the recipients.
  FitAddressing addressing;
  addressing.rules.domains = {"gw.example.nl"};
  addressing.rules.bulletins = {"NEWS"};
  // The sender must be listed: without a call of its own, the two NEWS recipients would have the
  // whole mail refused.
  addressing.rules.senders = {{"pa3xyz@example.nl", "PA3XYZ"}};
  addressing.rules.gateway_call = "PI8GW";
  addressing.has_envelope = true;
  addressing.sender = "pa3xyz@example.nl";
  const std::string mail =
      "From: <pa3xyz@example.nl>\nMessage-ID: <m1@example.nl>\nSubject: s\n\ntext\n";
  const auto hand_over = [&](std::vector<std::string> recipients) {
    addressing.recipients = std::move(recipients);
    RecordingOutput out;
    FitConverter converter(out, "PI8GW", [](const SkippedMail&) { FAIL(); }, &addressing);
    converter.add(mail);
    converter.finish();
    std::string file;
    for (const std::string& line : out.lines) file += line + "\r\n";
    return file;
  };
  // The two NEWS messages differ in the route alone. The hash takes in "NEWS@" for one and
  // "NEWS@NLD" for the other, which keeps their BIDs apart.
  const std::string all = hand_over({"pa0abc@gw.example.nl", "pe1x%pi8hgl@gw.example.nl",
                                     "news@gw.example.nl", "news%nld@gw.example.nl"});
  const std::string again = hand_over({"pe1x%pi8hgl@gw.example.nl"});
  BidSet seen;
  std::vector<Verdict> verdicts;
  ImportCheck check(seen, [&](const Verdict& v) { verdicts.push_back(v); });
  check.add(all);
  check.add(again);
  check.finish();
  ASSERT_EQ(verdicts.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(verdicts[i].outcome, Outcome::imported) << verdicts[i].send_line;
  }
  // Each hand-over has a new converter, so it is the same Message-ID with the same PE1X@PI8HGL
  // that gives the second message's BID again.
  EXPECT_EQ(verdicts[4].outcome, Outcome::dropped);
  EXPECT_EQ(verdicts[4].send_line.substr(0, verdicts[4].send_line.find('$')),
            "SP PE1X@PI8HGL <PA3XYZ ");
}

}  // namespace
