// Channels on real files in a temp folder, with real failures.
#include "channels.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "in_process.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void put_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh folder as the current directory for each test.
class Channels : public testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("channels_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  // Runs f in-process and expects the failure stop with this error's message.
  void expect_stop(const std::function<void()>& f, Error error) {
    InProcess tool;
    EXPECT_EQ(tool.run(f), 255);
    const std::string screen = tool.screen();
    EXPECT_NE(screen.find(std::string(error_message(error)) + " in module"), std::string::npos)
        << "wanted error " << error << ", screen: " << printable(screen);
  }

  fs::path old_dir_;
  fs::path dir_;
};

// A child process that holds a lock on the file until it is killed.
class LockHolder {
 public:
  LockHolder(const char* path, int lock) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(path, O_RDWR);
      ::flock(fd, lock);
      (void)!::write(ready[1], "x", 1);
      ::pause();
      ::_exit(0);
    }
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_;
};

}  // namespace

TEST_F(Channels, WriteThenRead) {
  InProcess tool;
  EXPECT_EQ(tool.run([] {
    open_output("out.txt", 2);
    write_line(2, "");
    write_line(2, join({char_text(13), "x", char_text(13)}));
    write_text(2, "one ");
    write_text(2, "line");
    write_line(2, " ends");
    write_line(2, std::string(1000, 'z'));
    close_channel(2);
  }), -1);
  EXPECT_EQ(contents("out.txt"), "\r\n\rx\r\r\none line ends\r\n" + std::string(1000, 'z') + "\r\n");
  EXPECT_EQ(tool.run([] {
    open_input("out.txt", 1);
    open_input("OUT.TXT", 3);  // one file on two input channels
    EXPECT_EQ(read_line(1), "");
    EXPECT_EQ(read_line(3), "");
    // CR, x, CR, CR LF reads back as the lines that its CRs end.
    EXPECT_EQ(read_line(1), "");
    EXPECT_EQ(read_line(1), "x");
    EXPECT_EQ(read_line(1), "");
    EXPECT_EQ(read_line(1), "one line ends");
    close_channel(1);
    close_channel(3);
    close_channel(3);  // closing a closed channel does nothing
    close_channel(9);
  }), -1);
}

// Lines of every length up to past two buffers, so that lines and their line ends meet the
// buffer's end at every place.
TEST_F(Channels, LinesAcrossBufferEnds) {
  std::string expected;
  InProcess tool;
  EXPECT_EQ(tool.run([&] {
    open_output("out.txt", 2);
    for (size_t size = 0; size < 1100; ++size) {
      const std::string line(size, static_cast<char>('a' + size % 26));
      write_line(2, line);
      expected += line + "\r\n";
    }
    close_channel(2);
  }), -1);
  EXPECT_EQ(contents("out.txt"), expected);
}

TEST_F(Channels, ExistingOutputEmptiedOnlyWhenWritten) {
  put_file("mail.in", "old content\r\n");
  InProcess tool;
  EXPECT_EQ(tool.run([] {
    open_output("mail.in", 2);
    write_line(2, "new");
    EXPECT_EQ(contents("mail.in"), "old content\r\n");  // nothing written yet: still as it was
    close_channel(2);
  }), -1);
  EXPECT_EQ(contents("mail.in"), "new\r\n");
  put_file("mail.in", "old content\r\n");
  EXPECT_EQ(tool.run([] {
    open_output("mail.in", 2);
    close_channel(2);
  }), -1);
  EXPECT_EQ(contents("mail.in"), "");
}

TEST_F(Channels, SameFileOnAnotherChannel) {
  fs::create_directory("sub");
  for (const char* name : {"mail.in", "MAIL.IN", "./sub/../mail.in", "sub\\other-name"}) {
    SCOPED_TRACE(name);
    // Linked anew each time: a stop closes the output channel, whose file then replaces mail.in.
    const auto link = [] {
      fs::remove("sub/other-name");
      put_file("mail.in", "keep\r\n");
      fs::create_hard_link("mail.in", "sub/other-name");
    };
    link();
    expect_stop([&] {
      open_input("mail.in", 1);
      open_output(name, 2);
    }, kFileAlreadyOpen);
    EXPECT_EQ(contents("mail.in"), "keep\r\n");
    link();
    expect_stop([&] {
      open_output("mail.in", 2);
      open_input(name, 1);
    }, kFileAlreadyOpen);
    link();
    expect_stop([&] {
      open_output("mail.in", 2);
      open_output(name, 3);
    }, kFileAlreadyOpen);
  }
  expect_stop([] {
    open_input("mail.in", 1);
    open_input("mail.in", 1);
  }, kFileAlreadyOpen);
}

// A name so long that no temporary file or lock file beside it can be named: the file is
// written in place, as where no new file can be made.
TEST_F(Channels, NameWithoutRoomBesideItWrittenInPlace) {
  const std::string name(250, 'n');
  InProcess tool;
  EXPECT_EQ(tool.run([&] {
    open_output(name, 2);
    write_line(2, "line");
    close_channel(2);
  }), -1);
  EXPECT_EQ(contents(name), "line\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(Channels, OpenFailures) {
  put_file("present.txt", "x");
  fs::create_directory("folder");
  struct Case {
    std::string what;
    std::function<void()> open;
    Error error;
  } cases[] = {
      {"empty name", [] { open_input("", 1); }, kBadFileNameOrNumber},
      {"empty output name", [] { open_output("", 2); }, kBadFileNameOrNumber},
      {"channel 0", [] { open_input("present.txt", 0); }, kBadFileNameOrNumber},
      {"channel 256", [] { open_output("new.txt", 256); }, kBadFileNameOrNumber},
      {"missing file", [] { open_input("absent.txt", 1); }, kFileNotFound},
      {"missing folder", [] { open_input("nofolder/absent.txt", 1); }, kPathNotFound},
      {"missing output folder", [] { open_output("nofolder/out.txt", 2); }, kPathNotFound},
      {"file as folder", [] { open_input("present.txt/x", 1); }, kPathNotFound},
      {"folder as input", [] { open_input("folder", 1); }, kPathFileAccessError},
      {"folder as output", [] { open_output("folder", 2); }, kPathFileAccessError},
      {"the root folder as output", [] { open_output("/", 2); }, kPathFileAccessError},
      {"wildcard", [] { open_input("*.txt", 1); }, kBadFileName},
      {"name too long", [] { open_output(std::string(300, 'n'), 2); }, kBadFileName},
      {"above the root", [] { open_input("/../x", 1); }, kBadFileName},
      {"other drive", [] { open_input("A:\\x", 1); }, kDeviceUnavailable},
      {"device", [] { open_output("COM1:", 2); }, kDeviceUnavailable},
      {"wildcard before channel", [] { open_input("?", 0); }, kBadFileName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_stop(c.open, c.error);
  }
  EXPECT_FALSE(fs::exists("new.txt"));
}

TEST_F(Channels, ModeAndEndErrors) {
  put_file("in.txt", "a\r\nb");
  struct Case {
    std::string what;
    std::function<void()> use;
    Error error;
  } cases[] = {
      {"at_end closed", [] { at_end(1); }, kBadFileNameOrNumber},
      {"at_end out of range", [] { at_end(0); }, kBadFileNameOrNumber},
      {"read closed", [] { read_line(1); }, kBadFileNameOrNumber},
      {"read 256", [] { read_line(256); }, kBadFileNameOrNumber},
      {"view closed", [] { read_line_view(1); }, kBadFileNameOrNumber},
      {"view 0", [] { read_line_view(0); }, kBadFileNameOrNumber},
      {"write closed", [] { write_line(2, "x"); }, kBadFileNameOrNumber},
      {"write_text closed", [] { write_text(2, "x"); }, kBadFileNameOrNumber},
      {"at_end on output", [] { open_output("out.txt", 2); at_end(2); }, kBadFileMode},
      {"read on output", [] { open_output("out.txt", 2); read_line(2); }, kInputPastEnd},
      {"view on output", [] { open_output("out.txt", 2); read_line_view(2); }, kInputPastEnd},
      {"write on input", [] { open_input("in.txt", 1); write_line(1, "x"); }, kBadFileMode},
      {"read past the end", [] {
         open_input("in.txt", 1);
         EXPECT_EQ(read_line(1), "a");
         EXPECT_EQ(read_line(1), "b");
         EXPECT_TRUE(at_end(1));
         read_line(1);
       }, kInputPastEnd},
      {"view past the end", [] {
         open_input("in.txt", 1);
         EXPECT_EQ(read_line_view(1), "a");
         EXPECT_EQ(read_line_view(1), "b");
         EXPECT_TRUE(at_end(1));
         read_line_view(1);
       }, kInputPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_stop(c.use, c.error);
  }
}

TEST_F(Channels, LockHeldByAnotherProcess) {
  put_file("mail.in", "locked\r\n");
  {
    LockHolder holder("mail.in", LOCK_EX);
    expect_stop([] { open_input("mail.in", 1); }, kPermissionDenied);
    expect_stop([] { open_output("mail.in", 2); }, kPermissionDenied);
  }
  EXPECT_EQ(contents("mail.in"), "locked\r\n");
  {
    LockHolder reader("mail.in", LOCK_SH);
    InProcess tool;
    EXPECT_EQ(tool.run([] {
      open_input("mail.in", 1);  // readers share
      close_channel(1);
    }), -1);
    expect_stop([] { open_output("mail.in", 2); }, kPermissionDenied);
  }
  EXPECT_EQ(contents("mail.in"), "locked\r\n");
  {
    // A device is not locked: a lock that another program holds on it refuses nothing.
    LockHolder device("/dev/null", LOCK_EX);
    InProcess tool;
    EXPECT_EQ(tool.run([] {
      open_output("/dev/null", 2);
      write_line(2, "gone");
      close_channel(2);
      open_input("/dev/null", 1);
      EXPECT_TRUE(at_end(1));
      close_channel(1);
    }), -1);
  }
}

TEST_F(Channels, DiskFull) {
  // The failing write is the first full buffer; closing then has nothing left to write.
  expect_stop([] {
    open_output("/dev/full", 2);
    write_line(2, std::string(600, 'x'));
  }, kDiskFull);
  expect_stop([] {
    open_output("/dev/full", 2);
    write_line(2, "short");
    close_channel(2);
  }, kDiskFull);
}

TEST_F(Channels, NoFreeDescriptor) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own to check memory";
#endif
  put_file("in.txt", "x");
  rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  expect_stop([&] {
    const int next_fd = ::dup(0);
    ::close(next_fd);
    rlimit low = old_limit;
    low.rlim_cur = static_cast<rlim_t>(next_fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    open_input("in.txt", 1);
  }, kTooManyFiles);
  ::setrlimit(RLIMIT_NOFILE, &old_limit);
}

// A file system without a free inode has no room for a new file: that is "Too many files",
// not "Disk full". A file that stands there already is written as usual.
TEST_F(Channels, NoRoomForANewFile) {
  fs::create_directory("small");
  // Two inodes: the root folder and one file.
  if (std::system("mount -t tmpfs -o size=64k,nr_inodes=2 none small 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    ~Unmount() { (void)!std::system("umount small"); }
  } unmount;
  put_file("small/kept.txt", "old\r\n");
  expect_stop([] { open_output("small/new.txt", 2); }, 67);
  EXPECT_FALSE(fs::exists("small/new.txt"));
  InProcess tool;
  EXPECT_EQ(tool.run([] {
    open_output("small/kept.txt", 2);
    write_line(2, "new");
    close_channel(2);
  }), -1);
  EXPECT_EQ(contents("small/kept.txt"), "new\r\n");
}

TEST_F(Channels, FailureStopKeepsWhatWasWritten) {
  InProcess tool;
  EXPECT_EQ(tool.run([] {
    open_output("out.txt", 2);
    for (int i = 0; i < 10; ++i) write_line(2, "line " + std::to_string(i));
    right_part("x", -1);
  }), 255);
  std::string want;
  for (int i = 0; i < 10; ++i) want += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(contents("out.txt"), want);
}

TEST_F(Channels, FailingCloseIsReportedAgain) {
  InProcess tool;
  put_file("mail.in", "old");
  EXPECT_EQ(tool.run([] {
    open_output("/dev/full", 2);
    write_line(2, "waiting");
    open_output("mail.in", 3);
    open_input("absent.txt", 1);
  }), 255);
  const std::string screen = tool.screen();
  const size_t first = screen.find("File not found in module");
  const size_t again = screen.find("Disk full in module");
  EXPECT_NE(first, std::string::npos) << printable(screen);
  EXPECT_NE(again, std::string::npos) << printable(screen);
  EXPECT_LT(first, again);
  EXPECT_EQ(contents("mail.in"), "");  // the other channel was still closed, and so emptied
}

TEST_F(Channels, EndProgramClosesEverything) {
  InProcess tool;
  EXPECT_EQ(tool.run([] {
    open_output("a.txt", 2);
    open_output("b.txt", 7);
    write_line(2, "a");
    write_text(7, "b");
    end_program();
  }), 0);
  EXPECT_EQ(contents("a.txt"), "a\r\n");
  EXPECT_EQ(contents("b.txt"), "b");
  expect_stop([] {
    open_output("/dev/full", 2);
    write_line(2, "x");
    end_program();
  }, kDiskFull);
}

TEST_F(Channels, ReadOnlyFileSystem) {
  fs::create_directory("ro");
  if (std::system("mount -t tmpfs -o size=64k none ro 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  put_file("ro/mail.in", "kept\r\n");
  ASSERT_EQ(std::system("mount -o remount,ro ro"), 0);
  expect_stop([] { open_output("ro/mail.in", 2); }, kPermissionDenied);
  expect_stop([] { open_output("ro/new.txt", 2); }, kPermissionDenied);
  InProcess tool;
  EXPECT_EQ(tool.run([] {
    open_input("ro/MAIL.IN", 1);
    EXPECT_EQ(read_line(1), "kept");
    close_channel(1);
  }), -1);
  EXPECT_EQ(std::system("umount ro"), 0);
}

TEST_F(Channels, RefusedByTheFileSystem) {
  // Even root may not write an immutable file, and the memory file of a process cannot be
  // read at its start: the two refusals a root test can produce for real.
  expect_stop([] {
    open_input("/proc/self/mem", 1);
    at_end(1);
  }, kDeviceIoError);
  put_file("immutable.txt", "kept\r\n");
  if (std::system("chattr +i immutable.txt 2>/dev/null") != 0) {
    GTEST_SKIP() << "no immutable files on this file system";
  }
  expect_stop([] { open_output("immutable.txt", 2); }, kPathFileAccessError);
  EXPECT_EQ(std::system("chattr -i immutable.txt"), 0);
  EXPECT_EQ(contents("immutable.txt"), "kept\r\n");
}
