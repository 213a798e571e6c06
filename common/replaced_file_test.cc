// The replaced file on real files in a temporary folder: the name stands as it was until the
// rename, takes the whole new file with its mode, and a failed rename keeps what was written.
#include "replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/replaced_file_XXXXXX";
    path_ = ::mkdtemp(name);
    fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~Folder() {
    ::close(fd_);
    fs::remove_all(path_);
  }
  int fd() const { return fd_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
  int fd_ = -1;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

bool put(const files::ReplacedFile& f, const std::string& bytes) {
  return ::write(f.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

TEST(ReplacedFile, TakesTheNameWhole) {
  Folder dir;
  write(dir / "mail.in", "old");
  {
    files::ReplacedFile f;
    ASSERT_EQ(f.create(dir.fd(), ".mail.in.new"), 0);
    {
      files::ReplacedFile other;
      EXPECT_EQ(other.create(dir.fd(), ".mail.in.new"), EEXIST);  // never over a file that stands
    }
    EXPECT_TRUE(fs::exists(dir / ".mail.in.new"));  // and the one that failed removes nothing
    ASSERT_EQ(f.create(dir.fd(), ".mail.in.other"), 0);
    ASSERT_TRUE(put(f, "new bytes"));
    f.set_mode(0640);
    EXPECT_EQ(read(dir / "mail.in"), "old");  // until the rename
    EXPECT_EQ(f.seal(), 0);
    EXPECT_EQ(f.fd(), -1);
    EXPECT_EQ(fs::status(dir / ".mail.in.other").permissions(), fs::perms(0640));
    EXPECT_EQ(f.rename_to("mail.in"), 0);
    EXPECT_EQ(f.name(), "mail.in");
  }
  EXPECT_EQ(read(dir / "mail.in"), "new bytes");  // and it stays when the object goes
  EXPECT_FALSE(fs::exists(dir / ".mail.in.other"));
  EXPECT_FALSE(fs::exists(dir / ".mail.in.new"));  // the first file made, given up for the second
}

TEST(ReplacedFile, NotRenamedIsRemovedUnlessKept) {
  Folder dir;
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    {
      files::ReplacedFile f;
      ASSERT_EQ(f.create(dir.fd(), "tmp"), 0);
      ASSERT_TRUE(put(f, "lines"));
      if (kept) f.keep();
    }
    EXPECT_EQ(fs::exists(dir / "tmp"), kept);
    fs::remove(dir / "tmp");
  }
}

// A rename that fails (a folder with something in it stands at the name): the name keeps what
// stands, and the new file its name and bytes.
TEST(ReplacedFile, AFailedRenameKeepsTheFile) {
  Folder dir;
  fs::create_directories(dir / "mail.in/inside");
  files::ReplacedFile f;
  ASSERT_EQ(f.create(dir.fd(), ".mail.in.new"), 0);
  ASSERT_TRUE(put(f, "lines"));
  EXPECT_EQ(f.seal(), 0);
  const int error = f.rename_to("mail.in");
  EXPECT_TRUE(error == EISDIR || error == ENOTEMPTY || error == EEXIST) << error;
  EXPECT_EQ(f.name(), ".mail.in.new");
  f.keep();
  EXPECT_EQ(read(dir / ".mail.in.new"), "lines");
  EXPECT_TRUE(fs::is_directory(dir / "mail.in/inside"));
}
