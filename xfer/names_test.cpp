/*
 * Checks name reduction, received-name filtering, receive-target selection and send lists. The
 * name tests are tables of input and expected output, while the target and list tests work on real
 * files in a scratch directory that the fixture builds and removes around each test. Within a test
 * the steps build on files left by earlier steps, so their order matters.
 */
#include "xfer/names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorim::xfer {
namespace {

namespace fs = std::filesystem;

TEST(Names, ShortFileName) {
  // The table covers each separator, cutting to 8 and 3 characters, a second '.', and a long name
  // without '.', which is not shortened.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\IN\\READ.ME", "READ.ME"},  {"a/b/c.tar.gz", "c.tar"},
      {"verylongname.txt", "verylong.txt"}, {"x.abcd", "x.abc"},
      {"averyverylongnamewithoutdot", "averyverylongnamewithoutdot"},
      {"..", "."},                      {"D:FILE.TXT", "FILE.TXT"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ShortFileName(in), out) << in;
}

// decision: safe received names (docs/DECISIONS.md).
TEST(Names, SafeReceivedName) {
  const std::pair<std::string, std::string> cases[] = {
      {"readme.txt", "readme.txt"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"/etc/shadow", "shadow"},
      {"..", "NONAME.TMP"},
      {"", "NONAME.TMP"},
      {"-rf", "rf"},
      {".bashrc", "bas"},
      {"a\x01\x1b[2Jb.txt", "a[2Jb.txt"},
      {"C:", "NONAME.TMP"},
  };
  // Besides the exact result, each case checks that no '/' survives and that the name is not "..".
  for (const auto& [in, out] : cases) {
    std::string got = SafeReceivedName(in);
    EXPECT_EQ(got, out) << in;
    EXPECT_EQ(got.find('/'), std::string::npos);
    EXPECT_NE(got, "..");
  }
}

class ReceiveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory; remove_all clears what an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("txynames" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& name, size_t n) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // size is on disk when Put returns.
    std::ofstream(dir_ / name, std::ios::binary) << std::string(n, 'x');
  }
  std::string Dir() { return dir_.string() + "/"; }
  fs::path dir_;
};

// decision: safe received names (docs/DECISIONS.md).
TEST_F(ReceiveTargetTest, NeverReplacesAnExistingFile) {
  Put("FILE.ZIP", 9000);
  auto t = OpenReceiveTarget(Dir(), "FILE.ZIP", false, 100);
  ASSERT_EQ(t.kind, ReceiveTarget::kNew);
  EXPECT_EQ(t.path, Dir() + "FILE.ZI0");
  ::close(t.fd);
  EXPECT_EQ(FileSize(Dir() + "FILE.ZIP"), 9000);
  // FILE.ZI0 now exists from the first call, even though nothing was written to it, so the next
  // free name is FILE.ZI1.
  auto t2 = OpenReceiveTarget(Dir(), "FILE.ZIP", false, 100);
  EXPECT_EQ(t2.path, Dir() + "FILE.ZI1");
  ::close(t2.fd);
  // A named target is protected the same way.
  auto t3 = OpenReceiveTarget(Dir() + "FILE.ZIP", "ignored", false, 0);
  EXPECT_EQ(t3.path, Dir() + "FILE.ZI2");
  ::close(t3.fd);
}

// decision: safe received names (docs/DECISIONS.md).
TEST_F(ReceiveTargetTest, ResumeContinuesOnlyAShorterFile) {
  Put("DATA.BIN", 5000);
  auto t = OpenReceiveTarget(Dir(), "DATA.BIN", true, 100000);
  EXPECT_EQ(t.kind, ReceiveTarget::kResume);
  EXPECT_EQ(t.offset, 5000);
  ::close(t.fd);
  // Nothing was written through the resumed descriptor, so DATA.BIN still holds 5000 bytes and
  // matches the announced size exactly.
  EXPECT_EQ(OpenReceiveTarget(Dir(), "DATA.BIN", true, 5000).kind, ReceiveTarget::kSkip);
  // A file longer than the 10 bytes announced cannot be a partial copy, so a fresh name is
  // expected despite resume.
  auto longer = OpenReceiveTarget(Dir(), "DATA.BIN", true, 10);
  EXPECT_EQ(longer.kind, ReceiveTarget::kNew);
  EXPECT_EQ(longer.path, Dir() + "DATA.BI0");
  ::close(longer.fd);
}

TEST_F(ReceiveTargetTest, BadDirectoryAndExhaustedNames) {
  EXPECT_EQ(OpenReceiveTarget(Dir() + "nodir/", "A.B", false, 0).kind, ReceiveTarget::kError);
  const std::string variants = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // A one-character name is replaced as a whole, so the variants of "Q" are exactly the 36 single
  // characters created below, and no name is left.
  Put("Q", 1);
  for (char c : variants) Put(std::string(1, c), 1);
  EXPECT_EQ(OpenReceiveTarget(Dir(), "Q", false, 0).kind, ReceiveTarget::kSkip);
}

TEST_F(ReceiveTargetTest, TransferList) {
  Put("a.txt", 10);
  Put("empty.txt", 0);
  Put("b.txt", 20);
  // The list mixes blanks around a name, CR LF, an empty line, a missing file, an empty file and a
  // last line without a newline; just a.txt and b.txt should remain.
  std::ofstream(dir_ / "list") << "  " << Dir() << "a.txt  \r\n\n" << Dir() << "missing\n"
                               << Dir() << "empty.txt\n" << Dir() << "b.txt";
  auto l = ReadTransferList("@" + Dir() + "list", 99);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].path, Dir() + "a.txt");
  EXPECT_EQ(l[1].size, 20);
  EXPECT_EQ(ReadTransferList("@" + Dir() + "list", 1).size(), 1u);
  EXPECT_TRUE(ReadTransferList("@" + Dir() + "nolist", 99).empty());
  auto one = ReadTransferList(Dir() + "missing", 99);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size, -1);
}

}  // namespace
}  // namespace quorim::xfer
