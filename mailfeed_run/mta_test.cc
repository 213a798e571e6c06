// The mail server's form: its settings, inetfeed's arguments, and the statuses of its steps.
#include "mta_steps.h"

#include <gtest/gtest.h>

#include "settings.h"

namespace {

// Settings text runs through the real read_settings, and its result goes to the functions under
// test, so a feed's file is followed as far as inetfeed's argument list. The statuses are checked
// with tables of plain values, and no program is started. The refusals show which faults
// read_settings finds itself and which are left to mta_settings_fault.
const std::string kBase = "TOOL=inetfeed\nIMPORT=/m/mail.in\nFIT=yes\n";

TEST(MailFromServer, Settings) {
  std::string error;
  const std::optional<Settings> s = read_settings(
      kBase + "CALL=PI8GW\nDOMAIN=gw.example.nl,pi8gw.ampr.org\nSENDERS=/etc/mailfeed/senders\n"
              "BULLETINS=\"ALL, NEWS\"\nAUTHSERV_ID=mx.gw.example.nl\n",
      "inet", "f", error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(mta_settings_fault(*s), "");
  // The whole list is compared, so the order counts too: the feed's options, the envelope, then
  // "--" and the mail's name.
  EXPECT_EQ(mta_tool_arguments(*s, "pa3xyz@example.nl", {"a@gw.example.nl", "b@gw.example.nl"}),
            (std::vector<std::string>{"--fit", "--call", "PI8GW", "--domain",
                                      "gw.example.nl,pi8gw.ampr.org", "--senders",
                                      "/etc/mailfeed/senders", "--bulletins", "ALL, NEWS",
                                      "--authserv-id", "mx.gw.example.nl", "--sender",
                                      "pa3xyz@example.nl", "--recipient", "a@gw.example.nl",
                                      "--recipient", "b@gw.example.nl", "--", "mail.eml"}));
  // A feed's own runs of an mbox export take the same addressing.
  EXPECT_EQ(tool_arguments(*s).front(), "--fit");
  // Index 3, since --fit, --call and PI8GW fill 0 to 2.
  EXPECT_EQ(tool_arguments(*s).at(3), "--domain");

  struct Case {
    std::string text, error;
  } refused[] = {
      {kBase + "SENDERS=senders\nDOMAIN=x\n", "f line 4: SENDERS wants an absolute path, not \"senders\""},
      {kBase + "DOMAIN=\n", "f line 4: DOMAIN is set to nothing"},
      {kBase + "BULLETINS=ALL\n", "f: SENDERS, BULLETINS and AUTHSERV_ID need DOMAIN"},
      {"TOOL=inetfeed\nIMPORT=/m/mail.in\nDOMAIN=x\n", "f: DOMAIN needs FIT=yes"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(read_settings(c.text, "inet", "f", error));
    EXPECT_EQ(error, c.error);
  }
  // kBase alone is a valid feed for batches; without DOMAIN it fails only the check for a mail
  // server.
  const std::optional<Settings> batch_only = read_settings(kBase, "inet", "f", error);
  ASSERT_TRUE(batch_only) << error;
  EXPECT_NE(mta_settings_fault(*batch_only), "");
}

TEST(MailFromServer, Statuses) {
  // Each end is {signalled, code}. The four known codes pass through, while 2, 4, 255 and both
  // signalled ends give 75.
  struct Case {
    ChildEnd end;
    int status;
  } tool[] = {
      {{false, 0}, 0},   {{false, 65}, 65}, {{false, 67}, 67}, {{false, 77}, 77},
      {{false, 2}, 75},  {{false, 4}, 75},  {{false, 255}, 75}, {{true, 9}, 75},
      {{true, 0}, 75},
  };
  for (const Case& c : tool) {
    SCOPED_TRACE(std::to_string(c.end.code) + (c.end.signalled ? " signal" : ""));
    EXPECT_EQ(mta_tool_status(c.end), c.status);
  }
  EXPECT_EQ(mta_delivery_status(DeliverEnd::delivered), 0);
  // A missing archive copy still counts as delivered, since another try would bring the same mail
  // a second time.
  EXPECT_EQ(mta_delivery_status(DeliverEnd::delivered_not_archived), 0);
  EXPECT_EQ(mta_delivery_status(DeliverEnd::refused), 65);
  EXPECT_EQ(mta_delivery_status(DeliverEnd::not_now), 75);
  EXPECT_EQ(mta_delivery_status(DeliverEnd::killed), 75);
  // The ESC byte in the second recipient comes out as the four characters \x1B.
  EXPECT_EQ(mta_log_line("S", "a@b", {"c@d", "e\x1b@f"}, 67, "why"),
            "S from <a@b> to <c@d> <e\\x1B@f>: 67 why");
}

}  // namespace
