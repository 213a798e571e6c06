// The hand-over's choices and names, as tables.
#include "hand_over.h"

#include <gtest/gtest.h>

namespace {

// Without the sticky bit only the kind decides, even for another's file. The sticky rows then let
// the user be, in turn, nobody special, the file's owner, the folder's owner and root; only the
// first of these writes in place.
TEST(HandOver, WritingForWhatStands) {
  // writing_for compares the user with 0, so kRoot has to be 0; the other two need only be
  // different and not 0.
  constexpr unsigned kUser = 1000, kOther = 1001, kRoot = 0;
  struct Case {
    std::string_view what;
    Standing standing;
    unsigned user;
    Writing writing;
  } cases[] = {
      {"no file yet", {StandingKind::nothing}, kUser, Writing::through_temporary},
      {"a file of ours", {StandingKind::regular, 0644, kUser}, kUser, Writing::through_temporary},
      {"another's file", {StandingKind::regular, 0666, kOther}, kUser, Writing::through_temporary},
      {"a device or a FIFO", {StandingKind::other, 0666, kRoot}, kUser, Writing::in_place},
      {"a folder", {StandingKind::folder, 0755, kUser}, kUser, Writing::in_place},
      {"another's file in a sticky folder", {StandingKind::regular, 0666, kOther, true, kOther},
       kUser, Writing::in_place},
      {"our file in a sticky folder", {StandingKind::regular, 0644, kUser, true, kRoot}, kUser,
       Writing::through_temporary},
      {"another's file in our sticky folder", {StandingKind::regular, 0666, kOther, true, kUser},
       kUser, Writing::through_temporary},
      {"root in a sticky folder", {StandingKind::regular, 0666, kOther, true, kOther}, kRoot,
       Writing::through_temporary},
      {"nothing yet in a sticky folder", {StandingKind::nothing, 0, 0, true, kOther}, kUser,
       Writing::through_temporary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(writing_for(c.standing, c.user), c.writing);
  }
}

// The 02664 row fails if the mask in mode_for_import is narrowed to 0777, because the set-group-ID
// bit would be lost.
TEST(HandOver, ModeOfTheNewFile) {
  struct Case {
    Standing standing;
    unsigned umask;
    unsigned mode;
  } cases[] = {
      {{StandingKind::regular, 0640}, 022, 0640},   // the replaced file's mode, whatever the umask
      {{StandingKind::regular, 0600}, 0, 0600},
      {{StandingKind::regular, 02664}, 022, 02664},  // set-group-ID kept
      {{StandingKind::nothing}, 022, 0644},          // a new file: 0666 less the umask
      {{StandingKind::nothing}, 077, 0600},
      {{StandingKind::nothing}, 0, 0666},
  };
  for (const Case& c : cases) {
    // The trace prints both numbers in decimal: the row with mode 0640 and umask 022 shows as "416
    // with umask 18".
    SCOPED_TRACE(std::to_string(c.standing.mode) + " with umask " + std::to_string(c.umask));
    EXPECT_EQ(mode_for_import(c.standing, c.umask), c.mode);
  }
}

// "/mail.in" stands in both tables because the root folder already ends in a slash: split_path
// must not return an empty folder, and link_target must not add a second slash.
TEST(HandOver, PathsAndLinks) {
  struct Split {
    std::string_view path, folder, name;
  } splits[] = {
      {"/var/mailbox/mail.in", "/var/mailbox", "mail.in"},
      {"/mail.in", "/", "mail.in"},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(s.path);
    const PathParts parts = split_path(s.path);
    EXPECT_EQ(parts.folder, s.folder);
    EXPECT_EQ(parts.name, s.name);
  }
  // The expected paths are plain joined text: ".." stays in "/srv/in/../box/mail.in", as
  // link_target does not fold it.
  struct Link {
    std::string_view link, target, points_to;
  } links[] = {
      {"/srv/in/mail.in", "/var/mailbox/mail.in", "/var/mailbox/mail.in"},
      {"/srv/in/mail.in", "../box/mail.in", "/srv/in/../box/mail.in"},
      {"/srv/in/mail.in", "real.in", "/srv/in/real.in"},
      {"/mail.in", "var/mail.in", "/var/mail.in"},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(std::string(l.link) + " -> " + std::string(l.target));
    EXPECT_EQ(link_target(l.link, l.target), l.points_to);
  }
}

TEST(HandOver, NamesBesideTheImportFile) {
  // Every temporary name is one of this import file's, and of no other's.
  for (unsigned long long random : {0ull, 1ull, 61ull, 62ull, 123456789ull, ~0ull}) {
    // The numbers sit at the edges of the base 62 digits: 61 gives "9AAAAA", the last letter of
    // the set, 62 carries into the second place, and ~0ull is the largest value the parameter
    // takes.
    const std::string name = temporary_name("mail.in", random);
    SCOPED_TRACE(name);
    EXPECT_EQ(name.size(), std::string(".mail.in.").size() + kTemporaryLetters);
    EXPECT_TRUE(name.starts_with(".mail.in."));
    EXPECT_TRUE(is_temporary_of(name, "mail.in"));
    EXPECT_FALSE(is_temporary_of(name, "MAIL.IN"));
    // The name does begin with ".mail.", the prefix for "mail", so only the size refuses it: 15
    // characters where 12 are expected.
    EXPECT_FALSE(is_temporary_of(name, "mail"));
  }
  // Neighbouring numbers differ in the first random letter: "BAAAAA" and "CAAAAA".
  EXPECT_NE(temporary_name("mail.in", 1), temporary_name("mail.in", 2));
  EXPECT_EQ(lock_name("MIREON.IMP"), ".MIREON.IMP.lock");

  // The refused rows fail at different steps: ".mail.inXAb3xY9" has the right size of 15 but the
  // wrong prefix, ".mail.in.Ab3-Y9" passes both tests and fails in the letter loop, and
  // "..mail.in.Ab3xY9" is one character too long.
  struct Case {
    std::string_view entry;
    bool temporary;
  } cases[] = {
      {".mail.in.Ab3xY9", true},
      {"mail.in", false},
      {".mail.in.lock", false},      // the lock file is no leftover
      {".mail.in.Ab3xY", false},     // too short
      {".mail.in.Ab3xY9z", false},   // too long
      {".mail.in.Ab3-Y9", false},    // not a letter of the name
      {".mail.inXAb3xY9", false},
      {"..mail.in.Ab3xY9", false},
      {".mail.in.Ab3xY9~", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(is_temporary_of(c.entry, "mail.in"), c.temporary);
  }
}

}  // namespace
