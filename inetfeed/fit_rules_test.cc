// The --fit form's rules on bytes, and its options.
#include "fit_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fit_options.h"
#include "text.h"

namespace {

using namespace std::literals;

// Pins what the --fit rules write, byte for byte, and what the option functions answer. Most tests
// run one function over a table of inputs and expected results, with a trace that names the row at
// fault. Two go further: the BID test hashes many identifiers and looks for doubles, and the text
// line test tries every place of the mark and has a second reader of pieces judge the result. The
// options test parses whole argument lists first, so it covers kFitOptions together with the
// checks. The tests share no state and can run in any order.
TEST(FitRules, SendLine) {
  // Only the part before the last "@" is judged: "a@b@example" leaves "a@b", whose "@" makes it no
  // call, so the addressee is ALL; "x@@y" leaves "x@", and the sender falls back to the gateway's
  // call. A digit in the addressee alone chooses SP: PE1ABC is private, CLUB is a bulletin,
  // whoever sends it.
  struct Case {
    std::string_view to, from, call, bid, line;
  } cases[] = {
      {"pe1abc@example.org", "pa3xyz@example.nl", "INET", "B1", "SP PE1ABC@ZOPRAK <PA3XYZ $B1"},
      {"PE1ABC@example.org", "Pa3Xyz@host", "INET", "B1", "SP PE1ABC@ZOPRAK <PA3XYZ $B1"},
      {"club@example.net", "jan.jansen@example.net", "INET", "B1", "SB CLUB@ZOPRAK <INET $B1"},
      {"pe1abcd@example.org", "info@x", "INET", "B1", "SB ALL@ZOPRAK <INFO $B1"},  // 7: no call
      {"pe-1@x", "pa3_x@y", "PI8GW", "B1", "SB ALL@ZOPRAK <PI8GW $B1"},  // signs: no call
      {"", "", "INET", "B1", "SB ALL@ZOPRAK <INET $B1"},                 // no To:, no From:
      {"a@b@example", "x@@y", "INET", "B1", "SB ALL@ZOPRAK <INET $B1"},  // the last "@" parts
      {"pe1abc", "pa3xyz", "INET", "B1", "SP PE1ABC@ZOPRAK <PA3XYZ $B1"},  // no "@" at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " / " + std::string(c.from));
    EXPECT_EQ(fit::send_line(c.to, c.from, c.call, c.bid), c.line);
  }
}

TEST(FitRules, BidIsShortStableAndSpread) {
  // Pinned: a BID that changed between versions would let a second import through.
  EXPECT_EQ(fit::bid_of_message_id("20261219100205.GA4711@mail.example.nl"), "LT8R3DB3HPQG");
  // A set drops doubles, so its final size shows whether two identifiers shared a BID. Twelve
  // digits of base 36 hold about 4.7e18 values, fewer than the 64 bits of the hash, so distinct
  // BIDs are likely but not certain; this checks the spread on inputs that differ only in a
  // number.
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    const std::string bid = fit::bid_of_message_id(std::to_string(i) + "@example.org");
    // The length is fixed because bid() fills all twelve places, leading zeros included.
    ASSERT_EQ(bid.size(), 12u);
    ASSERT_EQ(bid.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    seen.insert(bid);
  }
  EXPECT_EQ(seen.size(), 20000u);
  // The state moves on byte by byte and marks no border between calls, so bytes may be added in
  // pieces of any size. For the same reason "ab" then "c" gives the BID of "a" then "bc": fields
  // that must stay apart need a separator added between them.
  fit::BidHash whole, pieces;
  whole.add("header and text");
  pieces.add("header ");
  pieces.add("and text");
  EXPECT_EQ(whole.bid(), pieces.bid());
}

TEST(FitRules, CodePage437) {
  // Some literals are split, as in "\xb3""d", because a hex escape would take the "d" as one more
  // digit. The row with a NUL needs its sv suffix, or the view would end at "a". A word of another
  // script is converted whole or not at all: "Σα" has both glyphs and gives two bytes, but with
  // "λ" behind it the whole word becomes "Sal", never a mix. Each byte that is no UTF-8 counts on
  // its own, so \xff\xc3 gives two "?".
  struct Case {
    std::string_view utf8, cp437;
  } cases[] = {
      {"plain ASCII ~", "plain ASCII ~"},
      {"caf\xc3\xa9 \xc3\xab\xc3\xbc\xc3\x9f", "caf\x82 \x89\x81\xe1"},  // é ë ü ß have glyphs
      {"\xe2\x82\xac 5 \xe2\x80\x9cok\xe2\x80\x9d \xe2\x80\x93 \xe2\x80\xa6", "EUR 5 \"ok\" - ..."},
      {"\xc5\x90rs\xc3\xa9g \xc5\x81\xc3\xb3""d\xc5\xba", "Ors\x82g L\xa2" "dz"},  // Ő Ł ź: letters
      {"\xce\xa3\xce\xb1 = \xcf\x80", "\xe4\xe0 = \xe3"},  // Σα π: all have glyphs
      {"\xce\xa3\xce\xb1\xce\xbb", "Sal"},            // λ has none: the word in Latin letters
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 radio", "Privet radio"},
      {"\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1", "Kalemera"},
      {"\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf", "kon'nichiha"},
      {"\xe4\xbd\xa0\xe5\xa5\xbd", "ni hao"},
      // Crossed-out signs keep their meaning; superscript and subscript digits are digits,
      // but ² has a glyph of its own.
      {"a \xe2\x89\xa0 b \xe2\x89\xae c \xe2\x89\xaf d \xe2\x88\x89 E", "a /= b !< c !> d !in E"},
      {"\xe2\x89\x81 \xe2\x8a\x84", "? ?"},  // never "~", the opposite,
      {"x\xc2\xb3 CO\xe2\x82\x82 m\xc2\xb2", "x3 CO2 m\xfd"},
      {"e\xcc\x81", "e"},                               // a combining accent alone
      {"a\tb\nc", "a\tb\nc"},                          // tab and LF kept
      {"a\0b\x1a" "c\rd\x1b" "e\x7f"sv, "abcde"},      // other control bytes dropped
      {"\xc2\x85x\xc2\xa0y", "x y"},                   // C1 control dropped, no-break space
      {"bad \xff\xc3 end", "bad ?? end"},              // bytes of no UTF-8
      {"\xe4\xb8\xad", "zhong"},
      {"\xf0\x9f\x98\x80", "?"},                        // no reading in Latin letters
      // § ¶ ☺ have their glyphs on control bytes (0x15, 0x14, 0x01): never written as such.
      {"\xc2\xa7 \xc2\xb6 \xe2\x98\xba", "? ? ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.utf8));
    EXPECT_EQ(printable(fit::to_cp437(c.utf8)), printable(c.cp437));
  }
}

TEST(FitRules, Title) {
  const std::string sixty(60, 't');
  // The cut comes after the blank in front and before the trim at the end. "SB " and 60 x make 63
  // bytes, 64 with the blank, and the cut to 60 leaves 56 x. 59 a and " b" are cut to 60 bytes
  // ending in a blank, which then goes, leaving 59. "So long" gets its blank because its third
  // byte is one; "Sorry" has none there.
  struct Case {
    std::string subject, title;
  } cases[] = {
      {"Antenne weer heel", "Antenne weer heel"},
      {"", "(no subject)"},
      {" \t ", "(no subject)"},
      {"  padded\t", "padded"},
      {"tab\there", "tab here"},
      {sixty + "more", sixty},
      {std::string(59, 'a') + " b", std::string(59, 'a')},  // no blank left at the end
      {"\x82\x89 bytes above 0x7F stay", "\x82\x89 bytes above 0x7F stay"},
      {"/EX", "/EX"},
      // Read as a send line, a title would start a message of its own.
      {"S +0;mNG", " S +0;mNG"},
      {"  s D", " s D"},
      {"SB ALL @ WW", " SB ALL @ WW"},
      {"SB " + std::string(60, 'x'), " SB " + std::string(56, 'x')},
      {"So long", " So long"},  // as a text line is written
      {"Sorry", "Sorry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.subject));
    EXPECT_EQ(fit::title_of(c.subject), c.title);
  }
}

// The mail box's reading of a text line: pieces of 79 bytes from its start.
bool a_piece_ends_the_message(const std::string& line) {
  // Counts from the start of the finished line and need not skip NUL, Ctrl-Z or CR, since
  // text_line has already dropped them. Kept apart from text_line's own counting, so that an error
  // there is not repeated here.
  for (std::size_t at = 0; at < line.size(); at += fit::kPiece) {
    const std::string piece = line.substr(at, 3);
    // Near the end of the line substr gives fewer than three bytes, hence the size test first.
    // Setting bit 0x20 folds the case: 'E' (0x45) and 'e' (0x65) both give 0x65, and no other byte
    // does.
    if (piece.size() == 3 && piece[0] == '/' && (piece[1] | 0x20) == 'e' && (piece[2] | 0x20) == 'x')
      return true;
  }
  return false;
}

TEST(FitRules, TextLine) {
  // One whole piece, so a mark right behind it stands at byte 79, the start of the second piece,
  // and needs a blank. Behind 78 bytes it lies inside the first piece and stays as it is. In
  // "/EX", 76 x and "/ex", the blank in front of the first mark pushes the second from byte 79 to
  // 80, so the second gets none.
  const std::string x79(79, 'x');
  struct Case {
    std::string line, kept;
  } cases[] = {
      {"/EX", " /EX"},
      {"/ex and more", " /ex and more"},
      {"/Exit", " /Exit"},
      {" /EX", " /EX"},
      {"a /EX", "a /EX"},
      {"/E", "/E"},
      {x79 + "/EX", x79 + " /EX"},
      {x79.substr(1) + "/EX", x79.substr(1) + "/EX"},  // at byte 79 of the line: no piece start
      {"/EX" + x79.substr(3) + "/ex", " /EX" + x79.substr(3) + "/ex"},  // the blank moves it off
      {"a\0b\x1a" "c\r"s, "abc"},
      {"/\rE\0x"s, " /Ex"},                          // dropped bytes do not hide the mark
      {std::string(40, 'x') + "\r\r" + std::string(39, 'x') + "/EX",
       std::string(79, 'x') + " /EX"},                // pieces count the bytes kept
      // A line that begins as a send line does is made plain text.
      {"SB ALL@WW <PA3X $1", " SB ALL@WW <PA3X $1"},
      {"s <ops@gateway.example", " s <ops@gateway.example"},
      {"S\rP PE1ABC"s, " SP PE1ABC"},
      {"SBX", "SBX"},
      {"Sunday", "Sunday"},
      {"SB " + x79.substr(3) + "/EX", " SB " + x79.substr(3) + "/EX"},  // the piece moves off too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.line));
    EXPECT_EQ(fit::text_line(c.line), c.kept);
  }
  // Every place of "/EX" in lines of many lengths: no piece begins with it, no byte is lost.
  for (std::size_t length = 0; length <= 3 * fit::kPiece + 4; ++length) {
    // Written as a sum because length - 3 would wrap round to a huge number for lengths below 3.
    for (std::size_t at = 0; at + 3 <= length; at += 1) {
      // The filler is neither a blank nor an "S": every blank in the result was put there by
      // text_line, and no line passes for a send line.
      std::string line(length, 'y');
      line.replace(at, 3, "/eX");
      // A second mark exactly one piece behind the first: if the first begins a piece, so would
      // the second, unless the blank put in front of the first has moved it.
      if (at + 3 + fit::kPiece < length) line.replace(at + fit::kPiece, 3, "/EX");
      const std::string kept = fit::text_line(line);
      ASSERT_FALSE(a_piece_ends_the_message(kept)) << printable(line);
      std::string unblanked = kept;
      // With the added blanks gone the line must equal its source, which shows that no byte was
      // lost, changed or moved.
      std::erase(unblanked, ' ');
      ASSERT_EQ(unblanked, line);
    }
  }
}

TEST(FitRules, TextLines) {
  std::vector<std::string> lines;
  // The view points into a string that lives only for the length of the call, so the callback has
  // to copy it; keeping the view itself would leave it dangling.
  fit::text_lines("one\n/EX\n\nlast", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", " /EX", "", "last"}));
  lines.clear();
  // An LF ends a line and does not open another, so "ends\n" gives one line, while an empty line
  // in the middle is still handed on.
  fit::text_lines("ends\n", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"ends"}));
}

TEST(FitRules, Unflowed) {
  // In the quoted row, ">> deeper " is still open when a line of depth 1 follows; the change of
  // depth closes it with its blank kept, and "back" starts a new paragraph. "-- " joins an open
  // paragraph in front of it but never stays open itself, so "sig" stands alone. In the CR row the
  // CR must go before the last byte is judged, or "a " would not count as flowed. An open
  // paragraph at the end is still written, with an LF.
  struct Case {
    std::string_view text;
    bool delete_space;
    std::string_view lines;
  } cases[] = {
      {"one \ntwo\nthree\n", false, "one two\nthree\n"},
      {"se \nventy-two\n", true, "seventy-two\n"},
      {"> quoted \n> on\n>> deeper \n> back\n", false, "> quoted on\n>> deeper \n> back\n"},
      {" From here\n  two blanks\n", false, "From here\n two blanks\n"},  // stuffed blanks
      {"text \n-- \nsig\n", false, "text -- \nsig\n"},  // "-- " ends no paragraph it is in
      {"-- \nsig\n", false, "-- \nsig\n"},
      {"a \r\nb\r\n", false, "a b\n"},
      {"open at the end ", false, "open at the end \n"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fit::unflowed(c.text, c.delete_space), c.lines);
  }
}

TEST(FitRules, CutText) {
  // For "abc\ndef\nghi" the second LF is byte 7. With max 7 or 8 the cut falls there, and 11 - 7 -
  // 1 = 3 bytes are reported, the LF itself not counted. With max 6 only the LF at byte 3 is in
  // reach, which leaves 7. Without an LF the cut is at max itself. The closing notice is not
  // counted against max. Empty lines at the end go before anything is measured.
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view cut;
  } cases[] = {
      {"abc\ndef\n\n\n", 7, "abc\ndef"},                      // fits without its empty lines
      {"abc\ndef\nghi", 8, "abc\ndef\n[Text cut here: 3 bytes not sent]"},
      {"abc\ndef\nghi", 7, "abc\ndef\n[Text cut here: 3 bytes not sent]"},
      {"abc\ndef\nghi", 6, "abc\n[Text cut here: 7 bytes not sent]"},
      {"abcdefgh", 3, "abc\n[Text cut here: 5 bytes not sent]"},  // one long line
      {"ab\nc", 4, "ab\nc"},
      {"ab\ncd", 4, "ab\n[Text cut here: 2 bytes not sent]"},
      {"ab\nc\n", 3, "ab\n[Text cut here: 1 byte not sent]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.text) + " " + std::to_string(c.max));
    EXPECT_EQ(fit::cut_text(c.text, c.max), c.cut);
  }
}

TEST(FitRules, AttachmentAndOriginLines) {
  EXPECT_EQ(fit::attachment_line("verslag.pdf", "application/pdf", 2064),
            "[Attachment: verslag.pdf, application/pdf, 2064 bytes]");
  // An empty name takes its comma along, and a size of 1 reads "byte".
  EXPECT_EQ(fit::attachment_line("", "image/png", 1), "[Attachment: image/png, 1 byte]");
  EXPECT_EQ(fit::origin_line("Piet <pa3xyz@host>", "Sat, 19 Dec 2026 10:02:05 +0100"),
            "From: Piet <pa3xyz@host>, Sat, 19 Dec 2026 10:02:05 +0100");
  // A missing date leaves out the comma too.
  EXPECT_EQ(fit::origin_line("", ""), "From: (unknown)");
}

TEST(FitOptions, OnTheCommandLine) {
  const Program program{.name = "inetfeed", .options = {kFitOptions}};
  const std::string bad_call = ": a call is 1 to 6 letters and digits, as the mail box takes a sender";
  const std::string bad_size = ": a number of bytes from 1 to 67108864";
  struct Case {
    std::vector<std::string_view> arguments;
    std::string call, error;
  } cases[] = {
      {{"--fit", "-"}, "INET", ""},
      {{"--fit", "--call", "pi8gw", "x"}, "PI8GW", ""},
      {{"--call=PD0XYZ", "--fit"}, "PD0XYZ", ""},
      {{"--fit", "--call", "PI8GWX1"}, "", "--call 'PI8GWX1'" + bad_call},
      {{"--fit", "--call=PI8.GW"}, "", "--call 'PI8.GW'" + bad_call},
      {{"--fit", "--call="}, "", "--call ''" + bad_call},
      {{"--fit", "--call=A", "--call=ABCDEFG"}, "", "--call 'ABCDEFG'" + bad_call},
      {{"--call", "PI8GW"}, "PI8GW", "option '--call' is an option of --fit"},
      {{"--fit", "--max-text", "0"}, "", "--max-text '0'" + bad_size},
      {{"--fit", "--max-text=16K"}, "", "--max-text '16K'" + bad_size},
      {{"--fit", "--max-text=67108865"}, "", "--max-text '67108865'" + bad_size},
      {{"--fit", "--max-text=-5"}, "", "--max-text '-5'" + bad_size},
      {{"--max-text=100"}, "INET", "option '--max-text' is an option of --fit"},
      {{"--fit", "--domain=gw.example.nl", "--senders=s", "--bulletins=all,news", "--sender=a@b",
        "--recipient=pa0abc@gw.example.nl", "--authserv-id=mx"},
       "INET",
       ""},
      {{"--fit", "--domain", "a.nl,b.nl", "--domain=c.nl"}, "INET", ""},
      {{"--domain=gw.example.nl"}, "", "option '--domain' is an option of --fit"},
      {{"--fit", "--domain="}, "", "--domain '': no mail domain"},
      {{"--fit", "--domain=x@gw.nl"}, "", "--domain 'x@gw.nl': no mail domain"},
      {{"--fit", "--domain=."}, "", "--domain '.': no mail domain"},
      {{"--fit", "--domain=gw\x01.nl"}, "", "--domain 'gw?.nl': no mail domain"},
      {{"--fit", "--domain=gw.nl", "--bulletins=ALL,WERELD1"},
       "",
       "--bulletins 'WERELD1': a group is 1 to 6 letters and digits, as the mail box takes an "
       "addressee"},
      {{"--fit", "--domain=gw.nl", "--bulletins=A-B"}, "", "--bulletins 'A-B': a group is 1 to 6 "
                                                             "letters and digits, as the mail box "
                                                             "takes an addressee"},
      {{"--fit", "--senders=s"}, "", "option '--senders' is an option of --domain"},
      {{"--fit", "--bulletins=ALL"}, "", "option '--bulletins' is an option of --domain"},
      {{"--fit", "--authserv-id=mx"}, "", "option '--authserv-id' is an option of --domain"},
      {{"--fit", "--recipient=a@b"}, "", "option '--recipient' is an option of --domain"},
      {{"--fit", "--domain=gw.nl", "--sender=a@b"}, "", "option '--sender' needs a --recipient"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine command = parse_command_line(program, c.arguments);
    // A row has to get through the parser first: the errors in the table are those of
    // check_fit_options, not of parsing.
    ASSERT_EQ(command.action, CommandLine::Action::run) << command.error;
    EXPECT_EQ(check_fit_options(command), c.error);
    // The call is compared only in rows without an error; in the others its value is never read.
    if (c.error.empty()) {
      EXPECT_EQ(gateway_call(command), c.call);
    }
  }
  const auto max_text_of = [&](std::vector<std::string_view> arguments) {
    return max_text(parse_command_line(program, arguments));
  };
  EXPECT_EQ(max_text_of({"--fit"}), 16384u);
  EXPECT_EQ(max_text_of({"--fit", "--max-text=1", "--max-text", "67108864"}), 67108864u);
  // Covers what addressing_of does beyond the check: domains from repeated options and comma lists
  // add up in the order given, in small letters and without a final dot, while groups and the call
  // go to capitals. The blank in "all, News" is not part of the word.
  const fit::Addressing rules = addressing_of(parse_command_line(
      program, std::vector<std::string_view>{"--fit", "--domain=GW.Example.NL.,b.nl",
                                             "--domain", "c.nl", "--bulletins", "all, News",
                                             "--call=pi8gw", "--authserv-id=mx.gw"}));
  EXPECT_EQ(rules.domains, (std::vector<std::string>{"gw.example.nl", "b.nl", "c.nl"}));
  EXPECT_EQ(rules.bulletins, (std::vector<std::string>{"ALL", "NEWS"}));
  EXPECT_EQ(rules.gateway_call, "PI8GW");
  EXPECT_EQ(rules.authserv_id, "mx.gw");
}

}  // namespace
