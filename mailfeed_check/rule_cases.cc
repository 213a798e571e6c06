// The rule cases. Each was tried on the real mail box; the messages it holds afterwards are
// what `outcomes` says.
#include "rule_cases.h"

#include <utility>

namespace {

using O = Outcome;
constexpr O kIn = O::imported, kChanged = O::changed, kDropped = O::dropped, kLost = O::lost;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Letters A to Z over and over, so that a cut shows where it falls.
std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

struct Send {
  std::string kind = "SB", to = "PE1ABC", route = "@NLD", from = " <PA3QRS", bid = " $B1";
  std::string text() const { return kind + " " + to + route + from + bid; }
};

std::string message(const std::string& send, const std::string& title = "T",
                    const std::vector<std::string>& text = {"text"}, const char* end = "/EX",
                    const std::string& line_end = "\r\n") {
  std::string out = send + line_end + title + line_end;
  for (const std::string& line : text) out += line + line_end;
  if (end) out += std::string(end) + line_end;
  return out;
}

Send with_to(std::string to) { Send s; s.to = std::move(to); return s; }
Send with_route(std::string route) { Send s; s.route = std::move(route); return s; }
Send with_from(std::string from) { Send s; s.from = std::move(from); return s; }
Send with_bid(std::string bid) { Send s; s.bid = std::move(bid); return s; }
Send with_kind(std::string kind) { Send s; s.kind = std::move(kind); return s; }

std::vector<RuleCase> build() {
  std::vector<RuleCase> c;
  const auto add = [&](std::string name, std::string bytes, std::vector<O> outcomes) {
    c.push_back({std::move(name), std::move(bytes), std::move(outcomes)});
  };
  const auto one = [&](std::string name, const Send& s, O outcome) {
    add(std::move(name), message(s.text()), {outcome});
  };

  // The BID: at most 12 characters behind the "$"; one seen before, in any letter case, is
  // refused; without a "$" word the mail box makes one up; a lone "$" is an empty BID.
  one("bid_12", with_bid(" $" + letters(12)), kIn);
  one("bid_13", with_bid(" $" + letters(13)), kDropped);
  one("bid_lower", with_bid(" $ab12"), kChanged);
  one("bid_none", with_bid(""), kChanged);
  one("bid_blank_end", with_bid(" "), kChanged);
  one("bid_empty", with_bid(" $"), kDropped);
  one("bid_empty_ctrl_z", with_bid(" $\x1a"), kDropped);
  one("bid_plain_word", with_bid(" B1"), kDropped);
  one("bid_two", with_bid(" $A1 $A2"), kChanged);
  one("bid_dollar_in_it", with_bid(" $$AB"), kIn);
  one("bid_signs", with_bid(" $A-B.C/D#E"), kIn);
  one("bid_at_lt", with_bid(" $A@B<C"), kIn);
  one("bid_high_byte", with_bid(" $B\xfe" "1"), kIn);
  one("bid_control", with_bid(" $B\x07" "1"), kDropped);
  one("bid_tab", with_bid(" $B\t1"), kDropped);
  one("bid_nul", with_bid(std::string(" $B\0" "1", 5)), kChanged);
  one("bid_blank_behind", with_bid(" $B1 "), kIn);
  one("bid_before_sender", Send{"SB", "PE1ABC", "@NLD", " $B1 <PA3QRS", ""}, kIn);
  add("bid_repeated", message(with_bid(" $AB12").text()) + message(with_bid(" $AB12").text()),
      {kIn, kDropped});
  add("bid_repeated_case", message(with_bid(" $AB12").text()) + message(with_bid(" $ab12").text()),
      {kIn, kDropped});
  add("bid_repeated_kinds",
      message(with_kind("SP").text()) + message(with_kind("SB").text()), {kIn, kDropped});
  add("bid_of_dropped_free",
      message(Send{"SB", "PE1ABCD", "@NLD", " <PA3QRS", " $D1"}.text()) +
          message(with_bid(" $D1").text()),
      {kDropped, kIn});
  add("bid_12_then_13", message(with_bid(" $ABCDEFGHIJKL").text()) +
                            message(with_bid(" $ABCDEFGHIJKLM").text()),
      {kIn, kDropped});

  // Addressee and sender: at most 6 characters, no ".", no control byte; small letters are
  // put in capitals; without a sender the mail box writes its own call.
  one("to_6", with_to("AAAAAA"), kIn);
  one("to_7", with_to("AAAAAAA"), kDropped);
  one("to_1", with_to("A"), kIn);
  one("to_dot", with_to("PE.ABC"), kDropped);
  one("to_lower", with_to("pe1abc"), kChanged);
  one("to_empty", with_to(""), kDropped);
  one("to_signs", with_to("PE1-1"), kIn);
  one("to_hash_dollar", with_to("P#$1"), kIn);
  one("to_high_byte", with_to("PE\xe9" "AB"), kIn);
  one("to_control", with_to("PE\x1b" "AB"), kDropped);
  one("to_del", with_to("PE\x7f" "AB"), kDropped);
  one("to_nul", with_to(std::string("PE\0AB", 5)), kChanged);
  one("from_6", with_from(" <BBBBBB"), kIn);
  one("from_7", with_from(" <BBBBBBB"), kDropped);
  one("from_dot", with_from(" <PA.QRS"), kDropped);
  one("from_lower", with_from(" <pa3qrs"), kChanged);
  one("from_none", with_from(""), kChanged);
  one("from_lone_lt", with_from(" < PA3QRS"), kIn);
  one("from_lone_lt_last", Send{"SB", "PE1ABC", "@NLD", " $B1", " <"}, kChanged);
  one("from_two", with_from(" <PA3QRS <pd0xyz"), kChanged);
  one("from_glued_bid", with_from(" <PA3QRS$B1"), kDropped);
  one("from_signs", with_from(" <#PA3-1"), kIn);
  one("from_high_byte", with_from(" <PA\x80QR"), kIn);
  one("from_control", with_from(" <PA\x01QR"), kDropped);
  one("from_at", with_from(" <PA@QRS"), kChanged);
  one("from_at_long_route", with_from(" <PA@QRSTUVW"), kDropped);
  one("from_at_route_dot", with_from(" <PA@NLD."), kDropped);
  one("from_empty_at", with_from(" <@NLD"), kChanged);
  one("from_two_lt", with_from(" <<PA3QR"), kChanged);

  // The route behind the "@": at most 31 characters, parts of at most 6 between the dots, no
  // "." at its end, no second "@", no control byte; "#" is a character like any other.
  one("route_31", with_route("@ABCDEF.ABCDEF.ABCDEF.ABCDEF.ABC"), kIn);
  one("route_32", with_route("@ABCDEF.ABCDEF.ABCDEF.ABCDEF.ABCD"), kDropped);
  one("route_16_parts", with_route("@A.A.A.A.A.A.A.A.A.A.A.A.A.A.A.A"), kIn);
  one("route_part_6", with_route("@PI8HGL.NLD"), kIn);
  one("route_part_7", with_route("@PI8HGLX.NLD"), kDropped);
  one("route_last_part_7", with_route("@PI8HGL.NLDNLDN"), kDropped);
  one("route_hash", with_route("@PI8HGL.#NBO.NLD.EU"), kIn);
  one("route_hash_part_7", with_route("@#NBOXYZ.NLD"), kDropped);
  one("route_dot_first", with_route("@.NLD"), kIn);
  one("route_dot_twice", with_route("@NLD..EU"), kIn);
  one("route_dot_last", with_route("@NLD."), kDropped);
  one("route_empty", with_route("@"), kDropped);
  one("route_none", with_route(""), kIn);
  one("route_second_at", with_route("@NLD@EU"), kDropped);
  one("route_lower", with_route("@pi8hgl.#nbo.nld.eu"), kChanged);
  one("route_lt", with_route("@N<P"), kIn);
  one("route_dot_only", with_route("@."), kDropped);
  one("route_glued_sender", Send{"SB", "PE1ABC", "@NLD<PA3QRS", "", " $B1"}, kDropped);
  one("route_tab", with_route("@NL\tD"), kDropped);
  one("route_high_byte", with_route("@NL\xff" "D"), kIn);
  // An "@" that ends a word takes the next word, whatever it is, as the route; with none
  // behind it the route is empty, and taken.
  one("route_next_word", with_route("@ NLD"), kChanged);
  one("route_next_word_dot", with_route("@ NLD."), kDropped);
  one("route_at_last", Send{"SB", "PE1ABC", "@", " <PA3QRS", " $B1"}, kDropped);
  add("route_at_alone", message("SB PE1ABC@"), {kChanged});
  one("from_at_next_word", with_from(" <PA@ EU"), kChanged);
  one("from_at_takes_bid", with_from(" <PA@"), kChanged);
  one("from_at_last", Send{"SB", "PE1ABC", "@NLD", " $B1", " <PA@"}, kChanged);
  one("from_lone_lt_at_next_word", with_from(" < PA@ EU"), kChanged);

  // What counts as a send line: "S" or "s", and a blank as its second or third byte.
  for (const char* kind : {"SB", "SP", "ST", "S", "SX", "sb", "sp", "S1", "S$"})
    one(std::string("kind_") + (kind[1] == '$' ? "S_dollar" : kind), with_kind(kind), kIn);
  // A line meant as a send line that is none: the message behind it is passed over, lost.
  add("kind_three_letters", message("SBX PE1ABC@NLD <PA3QRS $B1"), {kLost});
  add("kind_blank_first", message(" SB PE1ABC@NLD <PA3QRS $B1"), {kLost});
  add("kind_alone", message("SB"), {kLost});
  add("kind_tab", message("SB\tPE1ABC@NLD <PA3QRS $B1"), {kLost});
  add("kind_nul", message(std::string("S\0B PE1ABC@NLD <PA3QRS $B1", 27)), {kLost});
  add("kind_tab_then_good",
      message(with_bid(" $K1").text().replace(2, 1, "\t")) + message(with_bid(" $K1").text()),
      {kLost, kIn});
  add("kind_lost_no_end", "SBX PE1ABC@NLD <PA3QRS $B1\r\nT\r\ntext\r\n", {kLost});
  add("kind_blank_only", message("SB "), {kDropped});
  add("kind_two_blanks", message("SB  "), {kDropped});
  one("kind_blanks_between", Send{"SB ", " PE1ABC", "@NLD ", " <PA3QRS ", " $B1"}, kIn);
  add("kind_cr_first", "\r" + message(Send{}.text()), {kChanged});
  add("kind_small", message("s pe1abc@nld <pa3qrs $b1"), {kChanged});

  // Titles: 60 bytes kept; a line of more than 79 bytes with its line end spills into the
  // text; blanks and tabs at the end go.
  for (std::size_t n : {59u, 60u, 61u, 76u, 77u, 78u, 79u, 100u})
    add("title_" + std::to_string(n), message(Send{}.text(), letters(n)),
        {n <= 60 ? kIn : kChanged});
  add("title_200", message(Send{}.text(), letters(200)), {kChanged});
  for (std::size_t n : {60u, 78u, 79u})
    add("title_lf_" + std::to_string(n), message(Send{}.text(), letters(n), {"text"}, "/EX", "\n"),
        {n <= 60 ? kIn : kChanged});
  add("title_empty", message(Send{}.text(), ""), {kIn});
  add("title_blanks_around", message(Send{}.text(), "  two  "), {kChanged});
  add("title_blanks_in_front", message(Send{}.text(), "  two"), {kIn});
  add("title_tab_end", message(Send{}.text(), "T\t"), {kChanged});
  add("title_control_end", message(Send{}.text(), "T\x01"), {kChanged});
  add("title_del_end", message(Send{}.text(), "T\x7f"), {kChanged});
  add("title_high_byte_end", message(Send{}.text(), "T\xa0"), {kIn});
  add("title_tab_first", message(Send{}.text(), "\tT"), {kIn});
  add("title_60_blanks", message(Send{}.text(), letters(59) + "   "), {kChanged});
  add("title_control", message(Send{}.text(), "T\x01U\x1bV\x7fW"), {kIn});
  add("title_high_bytes", message(Send{}.text(), "T\x80\xe9\xffU"), {kIn});
  add("title_nul", message(Send{}.text(), std::string("T\0U", 3)), {kChanged});
  add("title_ctrl_z", message(Send{}.text(), "T\x1aU"), {kChanged});
  add("title_cr", message(Send{}.text(), "T\rU"), {kChanged});
  add("title_is_end_line", message(Send{}.text(), "/EX", {"a"}), {kIn});
  add("title_none", Send{}.text() + "\r\n", {kDropped});

  // The send line itself over 79 bytes: its end becomes the title.
  add("send_77", message(Send{}.text() + repeat(' ', 77 - Send{}.text().size()), "TT"), {kIn});
  add("send_78", message(Send{}.text() + repeat(' ', 78 - Send{}.text().size()), "TT"),
      {kChanged});
  add("send_cr_inside", message(Send{}.text() + "\r"), {kChanged});
  add("send_200", message(Send{}.text() + repeat(' ', 175), "TT"), {kChanged});

  // Texts: kept whole at any length, CR bytes removed, a piece cut at NUL or Ctrl-Z, an end
  // line "/EX" in any letter case with anything behind it.
  add("text_empty", message(Send{}.text(), "T", {}), {kIn});
  for (std::size_t n : {78u, 79u, 80u, 158u, 400u})
    add("text_line_" + std::to_string(n), message(Send{}.text(), "T", {letters(n), "after"}),
        {kIn});
  add("text_lf_only", message(Send{}.text(), "T", {"a", "b"}, "/EX", "\n"), {kIn});
  add("text_lone_lf", message(Send{}.text(), "T", {"a\nb", "c"}), {kIn});
  add("text_cr_inside", message(Send{}.text(), "T", {"ab\rcd"}), {kChanged});
  add("text_cr_twice", message(Send{}.text(), "T", {"a\r"}), {kChanged});
  add("text_nul", message(Send{}.text(), "T", {std::string("a\0b", 3), "c"}), {kChanged});
  add("text_ctrl_z", message(Send{}.text(), "T", {"ab\x1a" "cd", "more"}), {kChanged});
  add("text_ctrl_z_line", message(Send{}.text(), "T", {"a", "\x1a", "b"}), {kChanged});
  add("text_controls", message(Send{}.text(), "T", {"a\x01\x07\t\x1b\x7f" "b"}), {kIn});
  add("text_high_bytes", message(Send{}.text(), "T", {"a\x80\xe9\xfe\xff" "b"}), {kIn});
  // A send line inside a text: the mail box takes it as text, so the message it begins is lost
  // (the one before it lacks its /EX) and its BID stays free.
  add("text_send_line", message(Send{}.text(), "T", {"SB ALL@NLD <PA3QRS $Y1", "more"}),
      {kIn, kLost});
  add("text_send_line_bid_free",
      message(with_bid(" $W1").text(), "T", {"text"}, nullptr) + message(with_bid(" $W2").text()) +
          message(with_bid(" $W2").text()),
      {kIn, kLost, kIn});
  add("title_send_line",
      with_bid(" $V1").text() + "\r\n" + message(with_bid(" $V2").text()), {kIn, kLost});
  add("text_blanks", message(Send{}.text(), "T", {"  lead and trail  "}), {kIn});
  add("text_end_cut", message(Send{}.text(), "T", {"/E\x1aX", "b"}), {kChanged});
  add("text_end_at_piece",
      message(with_bid(" $L1").text(), "T", {repeat('a', 79) + "/EXtra", "after"}) +
          message(with_bid(" $L2").text()),
      {kChanged, kLost, kIn});
  add("text_end_at_third_piece",
      message(with_bid(" $L1").text(), "T", {repeat('a', 158) + "/ex", "after"}) +
          message(with_bid(" $L2").text()),
      {kChanged, kLost, kIn});
  const std::pair<const char*, const char*> ends[] = {
      {"small", "/ex"}, {"mixed", "/Ex"}, {"longer", "/EXIT"}, {"words", "/EX junk"}};
  for (const auto& [what, end] : ends)
    add(std::string("end_") + what,
        message(with_bid(" $E1").text(), "T", {"text"}, end) + message(with_bid(" $E2").text()),
        {kIn, kIn});
  add("end_blank_first",
      message(with_bid(" $E1").text(), "T", {"text"}, " /EX") + message(with_bid(" $E2").text()),
      {kIn, kLost});
  add("end_cr_first",
      message(with_bid(" $C1").text(), "T", {"a"}, "\r/EX") + message(with_bid(" $C2").text()),
      {kChanged, kIn});
  add("end_missing_last", message(Send{}.text(), "T", {"text"}, nullptr), {kDropped});
  add("end_missing_between",
      message(with_bid(" $M1").text(), "T", {"text"}, nullptr) + message(with_bid(" $M2").text()),
      {kIn, kLost});
  add("end_no_line_end", message(Send{}.text()).substr(0, message(Send{}.text()).size() - 2),
      {kIn});

  // Between messages anything that is no send line is passed over: text is lost, blank lines,
  // a Ctrl-Z and a lone /EX are not.
  add("between_text",
      "hello\r\n#comment\r\n\r\n" + message(with_bid(" $X1").text()) + "junk\r\n\x1a\r\n" +
          message(with_bid(" $X2").text()),
      {kLost, kIn, kLost, kIn});
  add("between_blank",
      "\r\n \t\r\n\x1a\r\n" + message(with_bid(" $X1").text()) + "\r\n\n\r\r\n/EX\r\n" +
          message(with_bid(" $X2").text()) + "\x1a",
      {kIn, kIn});
  add("between_ended_by_ex",
      "one\r\n/EX\r\ntwo\r\n\r\nmore\r\n/EX\r\n" + message(with_bid(" $X1").text()),
      {kLost, kLost, kIn});
  add("between_long_line", repeat('x', 79) + message(with_bid(" $J1").text()), {kLost, kChanged});
  add("between_send_third_piece", repeat('x', 158) + message(with_bid(" $J2").text()),
      {kLost, kChanged});
  add("between_only_cr", "SB PE1ABC@NLD <PA3QRS $B1\rT\rtext\r/EX\r\n", {kDropped});
  add("empty_file", "", {});

  // The first message the mail box takes from a file is stored with status A when its
  // addressee or sender holds a quote, a bracket or a "<", and with an empty BID when it has
  // none; later messages are stored as new.
  add("archived_second", message(with_bid(" $A1").text()) + message(with_from(" <<PA3QR").text()),
      {kIn, kIn});
  add("archived_after_dropped",
      message(Send{"SB", "PE1ABCD", "@NLD", " <PA3QRS", " $A0"}.text()) +
          message(Send{"SB", "PE1ABC", "@NLD", " <P(QR", " $A1"}.text()) +
          message(with_bid(" $A2").text()),
      {kDropped, kChanged, kIn});
  add("archived_no_bid",
      message(Send{"SB", "PE1ABC", "@NLD", " <P'QR", ""}.text()) + message(with_bid("").text()),
      {kChanged, kChanged});
  const std::pair<const char*, const char*> archiving_calls[] = {
      {"quote", "P\"AB"}, {"apostrophe", "P'AB"}, {"bracket", "P)AB"}, {"backquote", "P`AB"},
      {"lt_first", "<PE1AB"}};
  for (const auto& [what, call] : archiving_calls)
    add(std::string("archived_to_") + what, message(with_to(call).text()), {kChanged});
  one("archived_not_by_gt", with_to("P>AB"), kIn);
  one("archived_not_by_route", with_route("@<NLD"), kIn);
  return c;
}

}  // namespace

const std::vector<RuleCase>& rule_cases() {
  static const std::vector<RuleCase> cases = build();
  return cases;
}
