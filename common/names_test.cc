// Name resolution over a directory tree in memory.
#include "names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A set of full paths plays the disk, and typed names are resolved against it and compared by
// error and path, so no real directory is read. The tree derives nothing: a folder stands only
// when its own path is listed beside those of its entries. The first test resolves from an
// absolute current folder, the second takes a relative folder for the C: drive, and the third has
// no current folder at all.
class TreeLookup : public DirectoryLookup {
 public:
  explicit TreeLookup(std::set<std::string> paths) : paths_(std::move(paths)) {}
  // The root stands without being listed. Any other path must match in exact letter case:
  // "/home/op/Export.TXT" exists here and "/home/op/export.txt" does not.
  bool exists(const std::string& path) override { return path == "/" || paths_.count(path) > 0; }
  std::vector<std::string> entries(const std::string& directory) override {
    std::string prefix = directory;
    // The root already ends in a slash, and a second one would match no path. Since back() is
    // called first, the directory must not be empty.
    if (prefix.back() != '/') prefix += '/';
    std::vector<std::string> names;
    for (const std::string& path : paths_) {
      // Direct children only: for "/drive/" the path "/drive/Mail" counts, but
      // "/drive/Mail/MAIL.IN" has a further slash and is left out.
      if (path.compare(0, prefix.size(), prefix) == 0 &&
          path.find('/', prefix.size()) == std::string::npos) {
        names.push_back(path.substr(prefix.size()));
      }
    }
    return names;
  }

 private:
  std::set<std::string> paths_;
};

}  // namespace

TEST(Names, Resolve) {
  // Both "/MAIL" and "/drive/Mail" stand here, so the path found tells which folder C: stood for.
  // The two alphabet names check that every letter is matched in both directions.
  TreeLookup tree({"/MAIL", "/MAIL/mail.in", "/home", "/home/op", "/home/op/Export.TXT",
                   "/home/op/mail.in", "/drive", "/drive/Mail", "/drive/Mail/MAIL.IN",
                   "/home/op/abcdefghijklmnopqrstuvwxyz.txt",
                   "/home/op/ABCDEFGHIJKLMNOPQRSTUVWXYZ.DAT"});
  // A row that wants an error wants an empty path too. Neighbouring rows mark limits: 255 letters
  // pass and 256 do not, "KYBD:" is a device and "KYBD" a plain name.
  struct Case {
    std::string typed;
    std::string_view drive_c;
    ResolvedName want;
  } cases[] = {
      {"export.txt", "/", {0, "/home/op/Export.TXT"}},      // letter case found on disk
      {"EXPORT.TXT", "/", {0, "/home/op/Export.TXT"}},
      {"new.txt", "/", {0, "/home/op/new.txt"}},             // a new name keeps its case
      {"NEW.TXT", "/", {0, "/home/op/NEW.TXT"}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.TXT", "/", {0, "/home/op/abcdefghijklmnopqrstuvwxyz.txt"}},
      {"abcdefghijklmnopqrstuvwxyz.dat", "/", {0, "/home/op/ABCDEFGHIJKLMNOPQRSTUVWXYZ.DAT"}},
      {"C:\\MAIL\\MAIL.IN", "/", {0, "/MAIL/mail.in"}},
      {"c:/mail/mail.in", "/", {0, "/MAIL/mail.in"}},
      {"C:\\MAIL\\mail.in", "/drive", {0, "/drive/Mail/MAIL.IN"}},
      {"C:\\MAIL\\mail.in", "/drive/", {0, "/drive/Mail/MAIL.IN"}},
      {"/home/op/mail.in", "/drive", {0, "/home/op/mail.in"}},  // a plain Linux path
      {"\\home\\op\\MAIL.IN", "/", {0, "/home/op/mail.in"}},
      {"C:mail.in", "/drive", {0, "/home/op/mail.in"}},      // C: alone is the current folder
      {"./sub/../mail.in", "/", {0, "/home/op/mail.in"}},
      {"..\\op\\mail.in", "/", {0, "/home/op/mail.in"}},
      {"//home///op//mail.in", "/", {0, "/home/op/mail.in"}},
      {"C:\\..\\x", "/drive", {kBadFileName, ""}},                     // above the drive's root
      {"/../x", "/", {kBadFileName, ""}},
      {"../../../x", "/", {kBadFileName, ""}},
      {"x*.txt", "/", {kBadFileName, ""}},
      {"x?.txt", "/", {kBadFileName, ""}},
      {std::string(256, 'n'), "/", {kBadFileName, ""}},
      {std::string(255, 'n'), "/", {0, "/home/op/" + std::string(255, 'n')}},
      {"/" + std::string(2100, 'a') + "/" + std::string(2100, 'b'), "/", {kBadFileName, ""}},
      {"A:\\x", "/", {kDeviceUnavailable, ""}},
      {"d:x", "/", {kDeviceUnavailable, ""}},
      {"KYBD:", "/", {kDeviceUnavailable, ""}},
      {"com1:", "/", {kDeviceUnavailable, ""}},
      {"LPT3:x", "/", {kDeviceUnavailable, ""}},
      {"PIPE:", "/", {kDeviceUnavailable, ""}},
      {"KYBD", "/", {0, "/home/op/KYBD"}},
      {"missing/dir/File.txt", "/", {0, "/home/op/missing/dir/File.txt"}},
  };
  for (const auto& c : cases) {
    // The typed name is cut at 60 characters, as some rows are thousands long.
    SCOPED_TRACE(c.typed.substr(0, 60) + " on C: " + std::string(c.drive_c));
    const ResolvedName got = resolve_name(c.typed, "/home/op", c.drive_c, tree);
    EXPECT_EQ(got.error, c.want.error);
    EXPECT_EQ(got.path, c.want.path);
  }
}

TEST(Names, RelativeDriveStandsInTheCurrentFolder) {
  TreeLookup tree({"/w", "/w/drive_c", "/w/drive_c/mail", "/w/drive_c/mail/MAIL.IN"});
  EXPECT_EQ(resolve_name("C:\\MAIL\\mail.in", "/w", "drive_c", tree).path, "/w/drive_c/mail/MAIL.IN");
  // The climb stops at the drive's own folder, although "/w" stands above it.
  EXPECT_EQ(resolve_name("C:\\..\\x", "/w", "drive_c", tree).error, kBadFileName);
}

// A process whose current folder was removed has none: a name that it stands for is not found,
// rather than taken from the root folder.
TEST(Names, NoCurrentFolder) {
  TreeLookup tree({"/MAIL", "/MAIL/mail.in", "/w", "/w/drive_c"});
  // The first four rows need the current folder, the fourth because its drive folder is relative.
  // The last two start from the root and must still succeed.
  struct Case {
    std::string_view typed;
    std::string_view drive_c;
    ResolvedName want;
  } cases[] = {
      {"mail.in", "/", {kPathNotFound, ""}},
      {"..\\mail.in", "/", {kPathNotFound, ""}},
      {"C:mail.in", "/", {kPathNotFound, ""}},
      {"C:\\MAIL\\MAIL.IN", "drive_c", {kPathNotFound, ""}},  // a relative drive folder
      {"C:\\MAIL\\MAIL.IN", "/", {0, "/MAIL/mail.in"}},
      {"/w/x.txt", "/", {0, "/w/x.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " on C: " + std::string(c.drive_c));
    const ResolvedName got = resolve_name(c.typed, "", c.drive_c, tree);
    EXPECT_EQ(got.error, c.want.error);
    EXPECT_EQ(got.path, c.want.path);
  }
}
