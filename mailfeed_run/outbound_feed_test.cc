// An outbound feed under mailfeed-run: its settings, and the real program on real files with a
// sendmail of the test's own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "file_bytes.h"
#include "settings.h"
#include "text.h"

namespace fs = std::filesystem;

// Two tests feed settings text to read_settings and compare values or exact refusals. The last one
// builds a small mail box in a temporary folder, starts the real mailfeed-run in a child process
// and judges it by its output, its exit status and the files it leaves. A shell script stands in
// for sendmail, so no mail leaves the machine.
TEST(OutboundSettings, Values) {
  std::string error;
  const std::optional<Settings> s = read_settings(
      "FORWARD=/var/ax25/fbb/inet.fwd\nDOMAIN=gate.example.nl\nIMPORT=/var/ax25/fbb/mail/mail.in\nWAIT=30\n",
      "out", "out.conf", error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->forward, "/var/ax25/fbb/inet.fwd");
  EXPECT_EQ(s->domain, "gate.example.nl");
  // The text names no SENDMAIL, so this is the default; the second text below shows that a given
  // path replaces it.
  EXPECT_EQ(s->sendmail, "/usr/sbin/sendmail");
  EXPECT_EQ(s->wait, 30);
  const std::optional<Settings> other = read_settings(
      "FORWARD=/f/inet.fwd\nDOMAIN=example.nl,gw.example.org\nIMPORT=/m/mail.in\nSENDMAIL=/opt/mta/sendmail\n", "out", "f", error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(other->sendmail, "/opt/mta/sendmail");
}

TEST(OutboundSettings, Refusals) {
  const std::string base = "FORWARD=/f/inet.fwd\nIMPORT=/m/mail.in\n";
  // Messages with a line number concern one line by itself; the others come from comparing
  // settings with each other. The expected text is exact, so a change of wording in read_settings
  // has to be made here too.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {base, "f: DOMAIN is not set (the gateway's mail domain)"},
      {"FORWARD=/f/inet.fwd\nDOMAIN=example.nl\n", "f: IMPORT is not set (the mail box's import file, for the notes back)"},
      {base + "DOMAIN=example.nl\nTOOL=orifeed1\n", "f: TOOL is no setting of an outbound feed (FORWARD=)"},
      {base + "DOMAIN=example.nl\nEXPORT=/x\n", "f: EXPORT is no setting of an outbound feed (FORWARD=)"},
      {base + "DOMAIN=example.nl\nSENDERS=/s\n", "f: SENDERS is no setting of an outbound feed (FORWARD=)"},
      {"TOOL=orifeed1\nIMPORT=/m/mail.in\nSENDMAIL=/usr/sbin/sendmail\n", "f: SENDMAIL needs FORWARD="},
      {base + "DOMAIN=example\n", "f: DOMAIN=example: mail goes out from its first domain, and that is no mail domain (such as gate.example.org)"},
      {base + "DOMAIN=a b.nl,c.nl\n", "f: DOMAIN=a b.nl,c.nl: mail goes out from its first domain, and that is no mail domain (such as gate.example.org)"},
      {base + "DOMAIN=x.nl\nSENDMAIL=sendmail\n", "f line 4: SENDMAIL wants an absolute path, not \"sendmail\""},
      {"FORWARD=inet.fwd\n", "f line 1: FORWARD wants an absolute path, not \"inet.fwd\""},
      {"FORWARD=/m/mail.in\nIMPORT=/m/mail.in\nDOMAIN=x.nl\n", "f: FORWARD and IMPORT name the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.text));
    std::string error;
    EXPECT_FALSE(read_settings(c.text, "out", "f", error));
    EXPECT_EQ(error, c.error);
  }
}

namespace {

std::string read(const fs::path& p) { return test_support::contents(p); }
void write(const fs::path& p, const std::string& bytes) { test_support::put_file(p, bytes); }

}  // namespace

// mailfeed-run FEED for an outbound feed: the mail box's forward file out through sendmail, the
// note back in the import file, one line on standard output. Run as the feed's user (not root).
TEST(OutboundFeed, RunsUnderMailfeedRun) {
  // mkdtemp writes the chosen name over the XXXXXX, so the array must be writable.
  char name[] = "/tmp/outbound_feed_XXXXXX";
  const fs::path dir = ::mkdtemp(name);
  fs::create_directories(dir / "conf");
  fs::create_directories(dir / "fbb");
  fs::create_directories(dir / "mails");
  fs::copy_file(OUTBOUND_TESTDATA "/inet.fwd", dir / "fbb" / "inet.fwd");
  // The loop leaves the last argument in r, and the mail is stored under that name. The recipient
  // must therefore come last on the command line, and each recipient gets a file of its own in
  // mails.
  write(dir / "sendmail", "#!/bin/sh\nfor a; do r=$a; done\ncat > \"" + (dir / "mails").string() + "/$r\"\n");
  fs::permissions(dir / "sendmail", fs::perms::owner_all);
  write(dir / "conf" / "out.conf", "FORWARD=" + (dir / "fbb" / "inet.fwd").string() +
                                       "\nDOMAIN=gate.example.nl\nSENDMAIL=" + (dir / "sendmail").string() +
                                       "\nIMPORT=" + (dir / "fbb" / "mail.in").string() + "\n");
  const bool root = ::geteuid() == 0;
  if (root) {
    // The iterator gives the folder's contents but not the folder itself, which needs its own
    // chown: mkdtemp made it open to its owner only, and the run has to create its state folder
    // and the import file below it.
    for (const auto& e : fs::recursive_directory_iterator(dir)) (void)!::chown(e.path().c_str(), 65534, 65534);
    (void)!::chown(dir.c_str(), 65534, 65534);
  }
  const std::string out_path = dir / "out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Opened before the user is changed. Standard output and error share this file, so the exact
    // comparison below also shows that nothing else was said on either. The group is given up
    // before the user, because setgid would no longer be allowed afterwards.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(99);
    ::setenv("CONFIGURATION_DIRECTORY", (dir / "conf").c_str(), 1);
    ::setenv("STATE_DIRECTORY", (dir / "state").c_str(), 1);
    ::setenv("MAILFEED_RUN_BIN", fs::path(DELIVER_PROGRAM).parent_path().c_str(), 1);
    ::execl(RUN_PROGRAM, RUN_PROGRAM, "out", static_cast<char*>(nullptr));
    // Reached only when execl fails. 98 means the program did not start, 99 that the change of
    // user failed; _exit keeps the child from running the test program's own exit handlers.
    _exit(98);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read before the checks, so that a failed status shows what the program said.
  const std::string said = read(out_path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_EQ(said, "out: outbound " + (dir / "fbb" / "inet.fwd").string() +
                      ": 2 mails handed over, 1 note sent back, 0 messages kept\n");
  EXPECT_NE(read(dir / "mails" / "user@example.org").find("\nMessage-ID: <BID0001@gate.example.nl>\n"),
            std::string::npos);
  EXPECT_NE(read(dir / "mails" / "other@example.net").find("From: X0ABC <x0abc%x0bbs@gate.example.nl>\n"),
            std::string::npos);
  // The note sent back is in the import file as a message to X0DEF.
  EXPECT_TRUE(read(dir / "fbb" / "mail.in").starts_with("SP X0DEF < INET $N"));
  // With 0 messages kept, the forward file must be gone.
  EXPECT_FALSE(fs::exists(dir / "fbb" / "inet.fwd"));
  fs::remove_all(dir);
}
