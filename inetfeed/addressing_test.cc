// The gateway's addressing: recipients, senders and their calls, the whole mail, the settings.
#include "addressing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_check.h"

namespace {

// Recipients, SenderCall and WholeMail all start from these rules. Each call builds a new value,
// so SenderCall can set an authserv-id in its own copy and leave the other cases alone. Here
// authserv_id stays empty, so a listed sender gets its call without an Authentication-Results
// field; WholeMail relies on that when it passes none.
fit::Addressing rules() {
  fit::Addressing r;
  r.domains = {"gw.example.nl", "pi8gw.ampr.org"};
  r.bulletins = {"ALL", "NEWS", "DX"};
  r.senders = {{"pa3xyz@example.nl", "PA3XYZ"}, {"club@vereniging.nl", "PI4CLB"}};
  r.gateway_call = "PI8GW";
  return r;
}

TEST(Addressing, Recipients) {
  struct Case {
    std::string_view recipient;
    std::string_view send_line;  // with sender X and BID B; empty: no known recipient
    // Sought anywhere in the reason, so the words around it are free. An empty text is found in
    // every reason, so a refused case has to give one to check more than the refusal.
    std::string_view reason = {};
  } cases[] = {
      {"pa0abc@gw.example.nl", "SP PA0ABC <X $B"},
      {"PA0ABC@GW.Example.NL", "SP PA0ABC <X $B"},
      {"pa0abc@gw.example.nl.", "SP PA0ABC <X $B"},
      {"pa0abc@pi8gw.ampr.org", "SP PA0ABC <X $B"},
      {"pa0abc%pi8hgl@gw.example.nl", "SP PA0ABC@PI8HGL <X $B"},
      {"pa0abc%pi8hgl.#nbo.nld.eu@gw.example.nl", "SP PA0ABC@PI8HGL.#NBO.NLD.EU <X $B"},
      {"4x1ab@gw.example.nl", "SP 4X1AB <X $B"},
      {"news@gw.example.nl", "SB NEWS <X $B"},
      {"all%nld@gw.example.nl", "SB ALL@NLD <X $B"},
      {"Dx%#NBO.NLD.EU@gw.example.nl", "SB DX@#NBO.NLD.EU <X $B"},
      {"pa0abc@elsewhere.nl", "", "in no mail domain"},
      {"pa0abc@example.nl", "", "in no mail domain"},     // a domain's parent is not it
      {"pa0abc", "", "has no domain"},
      {"admin@gw.example.nl", "", "no call and no bulletin group"},
      {"pa0abc.x@gw.example.nl", "", "no call and no bulletin group"},
      {"12345@gw.example.nl", "", "no call"},             // digits alone are no call
      {"@gw.example.nl", "", "no call"},
      {"pa0abcd@gw.example.nl", "", "longer than 6 bytes"},  // never cut into PA0ABC
      {"pa0abc%pi8hglx@gw.example.nl", "", "route part 'PI8HGLX' is longer than 6"},
      {"pa0abc%pi8hgl.#nbo12.#nbo34.nldxx.eu.ww@gw.example.nl", "", "longer than 31 bytes"},
      {"pa0abc%pi8hgl.#nbo12.#nbo34.nld.eu.ww@gw.example.nl",
       "SP PA0ABC@PI8HGL.#NBO12.#NBO34.NLD.EU.WW <X $B"},  // 30 bytes of route
      {"pa0abc%@gw.example.nl", "", "empty route"},
      {"pa0abc%pi8hgl%pi1x@gw.example.nl", "", "more than one route"},
      {"pa0abc%pi8hgl..nld@gw.example.nl", "", "no route of mail box calls"},
      {"pa0abc%pi8hgl.@gw.example.nl", "", "no route of mail box calls"},
      {"pa0abc%pi8@hgl@gw.example.nl", "", "no route of mail box calls"},
      {"pa0abc%pi8 hgl@gw.example.nl", "", "no route of mail box calls"},
      {"pa0abc%#@gw.example.nl", "", "no route of mail box calls"},
      {"pa0abc\n@gw.example.nl", "", "'PA0ABC?' is no call"},
  };
  // The two long routes differ only in NLDXX against NLD. With the dots that makes 32 bytes
  // against 30, while no part is over 6 bytes, so it is the limit of 31 for the whole route that
  // refuses the first.
  const fit::Addressing r = rules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipient);
    const fit::RecipientReading reading = fit::read_recipient(c.recipient, r);
    if (c.send_line.empty()) {
      EXPECT_FALSE(reading.known);
      EXPECT_NE(reading.reason.find(c.reason), std::string::npos) << reading.reason;
      continue;
    }
    ASSERT_TRUE(reading.known) << reading.reason;
    const std::string line = fit::addressed_send_line(reading.addressee, "X", "B");
    EXPECT_EQ(line, c.send_line);
    // The mail box takes the line as written, nothing changed.
    const SendFields written = written_fields(line);
    const SendFields read = read_fields(line);
    EXPECT_TRUE(refusals(read).empty());
    EXPECT_EQ(written.to, read.to);
    EXPECT_EQ(written.route, read.route);
  }
}

TEST(Addressing, AuthenticationResults) {
  struct Case {
    std::string_view field, address;
    bool passes;
  } cases[] = {
      {"mx.gw.example.nl; dkim=pass header.d=example.nl header.s=s1", "pa3xyz@example.nl", true},
      {"MX.GW.EXAMPLE.NL 1; dkim=pass (good signature) header.i=@Example.NL", "pa3xyz@example.nl",
       true},
      {"mx.gw.example.nl; spf=pass smtp.mailfrom=pa3xyz@example.nl", "pa3xyz@example.nl", true},
      {"mx.gw.example.nl; spf=pass smtp.mailfrom=example.nl", "pa3xyz@example.nl", true},
      {"mx.gw.example.nl;\r\n\tdkim=fail header.d=example.nl;\r\n spf = pass smtp.mailfrom = "
       "\"pa3xyz@example.nl\"",
       "pa3xyz@example.nl", true},
      {"mx.gw.example.nl; dkim=fail header.d=example.nl; spf=softfail smtp.mailfrom=example.nl",
       "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=pass header.d=other.nl", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=pass header.d=sub.example.nl", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=pass header.i=x@badexample.nl", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; spf=pass smtp.mailfrom=other@example.nl", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=neutral (pass header.d=example.nl)", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=pass \"header.d=example.nl\"", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; none", "pa3xyz@example.nl", false},
      // Another host's results, or ours named only in a comment: nothing.
      {"mx.evil.example; dkim=pass header.d=example.nl", "pa3xyz@example.nl", false},
      {"(mx.gw.example.nl) mx.evil.example; dkim=pass header.d=example.nl", "pa3xyz@example.nl",
       false},
      {"mx.gw.example.nl.evil; spf=pass smtp.mailfrom=example.nl", "pa3xyz@example.nl", false},
      {"", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=pass header.d=", "pa3xyz@example.nl", false},
      {"mx.gw.example.nl; dkim=pass header.d=example.nl (unclosed", "pa3xyz@", false},
      {"mx.gw.example.nl; dkim=pass header.d=\"example.nl", "pa3xyz@example.nl", true},
      {"mx.gw.example.nl; dkim=pass header.d=(x", "pa3xyz@example.nl", false},
  };
  // A domain has to be equal, letter case aside: sub.example.nl and badexample.nl both fail for
  // example.nl. An smtp.mailfrom that is a whole address must be the sender's own, while a bare
  // domain is enough. Text in parentheses is a comment, so the pass behind dkim=neutral does not
  // count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The id is given in lower case, yet "MX.GW.EXAMPLE.NL 1" matches it: letter case does not
    // count, and neither does the version number behind the id. mx.gw.example.nl.evil fails, as a
    // matching beginning is not enough.
    EXPECT_EQ(fit::authenticates(c.field, "mx.gw.example.nl", c.address), c.passes);
  }
  EXPECT_FALSE(fit::authenticates("; dkim=pass header.d=example.nl", "", "pa3xyz@example.nl"));
}

TEST(Addressing, SenderCall) {
  const std::vector<std::string> none;
  const std::vector<std::string> ours = {"mx.gw.example.nl; dkim=pass header.d=example.nl"};
  const std::vector<std::string> theirs = {"mx.evil.example; dkim=pass header.d=example.nl"};
  struct Case {
    std::string_view envelope, from;
    const std::vector<std::string>* results;
    // When false, authserv_id stays empty and the results are not asked for: the first case gets
    // PA3XYZ with an empty list, which the same addresses do not get once this is true.
    bool site_authenticates;
    std::string_view call;
  } cases[] = {
      {"pa3xyz@example.nl", "pa3xyz@example.nl", &none, false, "PA3XYZ"},
      {"PA3XYZ@Example.NL", "pa3xyz@example.nl", &none, false, "PA3XYZ"},
      {"pa3xyz@example.nl", "pa3xyz@elsewhere.nl", &none, false, ""},  // From: not the same
      {"pa3xyz@elsewhere.nl", "pa3xyz@example.nl", &none, false, ""},
      {"pa0abc@anywhere.nl", "pa0abc@anywhere.nl", &none, false, ""},  // a call, but unlisted
      {"", "", &none, false, ""},
      {"pa3xyz@example.nl", "pa3xyz@example.nl", &ours, true, "PA3XYZ"},
      {"pa3xyz@example.nl", "pa3xyz@example.nl", &none, true, ""},
      {"pa3xyz@example.nl", "pa3xyz@example.nl", &theirs, true, ""},
      {"club@vereniging.nl", "club@vereniging.nl", &ours, true, ""},  // another domain passed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.envelope) + " / " + std::string(c.from));
    fit::Addressing r = rules();
    if (c.site_authenticates) r.authserv_id = "mx.gw.example.nl";
    // The club's address is listed and both addresses agree, but the pass in `ours` is for
    // example.nl and not for vereniging.nl, so the call is withheld.
    EXPECT_EQ(fit::sender_call(c.envelope, c.from, *c.results, r), c.call);
  }
}

TEST(Addressing, WholeMail) {
  struct Case {
    std::vector<std::string> recipients;
    // Serves as envelope sender and From: address alike, so no case here fails because the two
    // differ; SenderCall covers that.
    std::string_view sender;
    // Written as numbers and not by the constants' names: a mail server acts on the number itself,
    // so a changed constant fails here.
    int status;
    std::vector<std::string> lines;  // with BID B
  } cases[] = {
      {{"pa0abc@gw.example.nl"}, "pa3xyz@example.nl", 0, {"SP PA0ABC <PA3XYZ $B"}},
      {{"pa0abc@gw.example.nl"}, "pa0abc@anywhere.nl", 0, {"SP PA0ABC <PI8GW $B"}},
      {{"pa0abc@gw.example.nl", "PA0ABC@pi8gw.ampr.org", "pe1x%pi8hgl@gw.example.nl"},
       "",
       0,
       {"SP PA0ABC <PI8GW $B", "SP PE1X@PI8HGL <PI8GW $B"}},
      {{"all%nld@gw.example.nl"}, "pa3xyz@example.nl", 0, {"SB ALL@NLD <PA3XYZ $B"}},
      {{"all%nld@gw.example.nl"}, "pa0abc@anywhere.nl", 77, {}},
      {{"pa0abc@gw.example.nl", "news@gw.example.nl"}, "", 77, {}},
      {{"pa0abc@gw.example.nl", "admin@gw.example.nl"}, "pa3xyz@example.nl", 67, {}},
      {{"admin@gw.example.nl", "all@gw.example.nl"}, "pa0abc@anywhere.nl", 67, {}},
      {{}, "pa3xyz@example.nl", 67, {}},
  };
  const fit::Addressing r = rules();
  // In the third case three recipients give two lines, since pa0abc at either domain is the same
  // addressee. In the sixth, one refused bulletin costs the good recipient its message too. In the
  // eighth, admin comes before all, so the status is 67 for the unknown recipient and not 77 for
  // the bulletin.
  for (const Case& c : cases) {
    // The last case has no recipients, and front() of an empty vector is undefined.
    SCOPED_TRACE(c.recipients.empty() ? "none" : c.recipients.front());
    const fit::MailAddressing mail = fit::address_mail(c.recipients, c.sender, c.sender, {}, r);
    EXPECT_EQ(mail.status, c.status);
    // A reason is there exactly when the status is not 0, so a refusal must come with one.
    EXPECT_EQ(mail.status == 0, mail.reason.empty()) << mail.reason;
    std::vector<std::string> lines;
    for (const fit::Addressee& a : mail.addressees) {
      lines.push_back(fit::addressed_send_line(a, mail.from_call, "B"));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(Addressing, SendersFile) {
  struct Case {
    std::string_view text;
    std::string_view fault;  // empty: read
  } cases[] = {
      {"", ""},
      {"# who may speak as a call\n\nPA3XYZ@Example.NL pa3xyz\r\nclub@x.nl\tPI4CLB\n", ""},
      {"pa3xyz@example.nl PA3XYZ\npa3xyz@example.nl PA3XYZ\n", "line 2: 'pa3xyz@example.nl' is "
                                                               "listed twice"},
      {"pa3xyz@example.nl\n", "line 1: not ADDRESS CALL"},
      {"pa3xyz@example.nl PA3XYZ extra\n", "line 1: not ADDRESS CALL"},
      {"pa3xyz PA3XYZ\n", "line 1: 'pa3xyz' is no mail address"},
      {"@example.nl PA3XYZ\n", "line 1: '@example.nl' is no mail address"},
      {"pa3xyz@ PA3XYZ\n", "line 1: 'pa3xyz@' is no mail address"},
      {"\n\npa3xyz@example.nl PA3XYZ7\n", "line 3: 'PA3XYZ7' is no call"},
      {"pa3xyz@example.nl PA-3\n", "line 1: 'PA-3' is no call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new map for each text, because the same address comes back in several of them and would
    // otherwise still be there from before.
    std::map<std::string, std::string> senders;
    const std::string fault = fit::read_senders(c.text, senders);
    if (c.fault.empty()) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
    }
  }
  std::map<std::string, std::string> senders;
  ASSERT_EQ(fit::read_senders("PA3XYZ@Example.NL pa3xyz\n", senders), "");
  // The address is stored in lower case and the call in capitals, whatever the file has. The extra
  // parentheses keep the commas in the template and the braces from parting the macro's arguments.
  EXPECT_EQ(senders, (std::map<std::string, std::string>{{"pa3xyz@example.nl", "PA3XYZ"}}));
  // A run of blanks and commas parts two words once and leaves no empty word between them; letter
  // case stays as given.
  EXPECT_EQ(fit::list_words(" all, news ,,DX\t"), (std::vector<std::string>{"all", "news", "DX"}));
}

}  // namespace
