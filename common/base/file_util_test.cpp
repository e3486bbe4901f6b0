/*
 * Runs the file helpers against real files in a fresh temporary directory per test. The fixture
 * makes the directory, writes and reads files in it without going through the helpers under test,
 * and removes it at the end. One test forks several writers to check that appends stay whole, and
 * another changes the process's current directory and has to put it back.
 */
#include "common/base/file_util.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace quorim {
namespace {

// Each test gets its own directory, so names such as "five" or "empty" can be reused without one
// test seeing another's files.
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-file-util-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and is copied to dir_ afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

// "/five/x" gives -1 because "five" is a file and so no directory for "x"; the directory "sub"
// gives 0 because it is not a regular file.
TEST_F(FileUtilTest, SizeIsMinusOneZeroOrTheLength) {
  Write("empty", "");
  Write("five", "12345");
  mkdir((dir_ + "/sub").c_str(), 0755);
  struct Case {
    std::string path;
    int64_t want;
  } cases[] = {
      {dir_ + "/nodir/x.txt", -1}, {dir_ + "/missing.txt", 0}, {dir_ + "/empty", 0},
      {dir_ + "/five", 5},         {dir_ + "/sub", 0},         {dir_ + "/five/x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileSize(c.path), c.want) << c.path;
}

TEST_F(FileUtilTest, DeleteRemovesEmptyAndFullFilesOnly) {
  Write("empty", "");
  Write("five", "12345");
  mkdir((dir_ + "/sub").c_str(), 0755);
  EXPECT_TRUE(DeleteFileIfPresent(dir_ + "/empty"));
  EXPECT_TRUE(DeleteFileIfPresent(dir_ + "/five"));
  EXPECT_FALSE(DeleteFileIfPresent(dir_ + "/five"));
  EXPECT_FALSE(DeleteFileIfPresent(dir_ + "/nodir/x"));
  EXPECT_FALSE(DeleteFileIfPresent(dir_ + "/sub"));
  // The directory is still there, so a deleted file reads as 0 rather than -1.
  EXPECT_EQ(GetFileSize(dir_ + "/empty"), 0);
  EXPECT_EQ(GetFileSize(dir_ + "/five"), 0);
}

TEST_F(FileUtilTest, DiskSpaceIsPositiveAndClamped) {
  DiskSpace d = GetDiskSpace(dir_);
  // More than 1 is required because 1 is also the answer of a failed query.
  EXPECT_GT(d.free_kb, 1);
  EXPECT_GE(d.total_kb, d.free_kb);
  EXPECT_GT(d.free_kb32(), 0);
  DiskSpace none = GetDiskSpace("");
  EXPECT_EQ(none.free_kb, 1);
  EXPECT_EQ(none.total_kb, 1);
  DiskSpace failed = GetDiskSpace(dir_ + "/no/such/dir");
  EXPECT_EQ(failed.free_kb, 1);
  DiskSpace big;
  // 16 x 2^30 KB is 17179869184, well above the 32-bit limit.
  big.free_kb = int64_t{16} << 30;  // a 16 TB disk in KB
  EXPECT_EQ(big.free_kb32(), 2147483647);
}

TEST_F(FileUtilTest, AppendsFromManyProcessesNeverInterleave) {
  const std::string path = dir_ + "/log";
  constexpr int kProcs = 4, kLines = 200;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer has its own letter and its own length, 100 to 103, so a piece of a foreign
      // line or a cut one cannot match.
      std::string line(100 + p, static_cast<char>('a' + p));
      line += "\r\n";
      for (int i = 0; i < kLines; ++i) {
        if (!AppendToFile(path, line)) _exit(1);
      }
      // _exit ends the child at once. Returning would run the rest of the test in it, and TearDown
      // would delete the directory the others still write to.
      _exit(0);
    }
    kids.push_back(pid);
  }
  // The log is read after the last child has ended; otherwise the counts could come up short.
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(Read("log"));
  std::string line;
  int counts[kProcs] = {};
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    // getline removes the "\n" and leaves the "\r" of the line end.
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    int p = line[0] - 'a';
    ASSERT_TRUE(p >= 0 && p < kProcs);
    ASSERT_EQ(line, std::string(100 + p, static_cast<char>('a' + p)));
    ++counts[p];
  }
  // Whole lines are not enough: each writer's 200 must have arrived, none overwritten.
  for (int p = 0; p < kProcs; ++p) EXPECT_EQ(counts[p], kLines);
}

TEST_F(FileUtilTest, NamesAreFoundWhateverTheirCase) {
  Write("BBS.LOG", "12");
  EXPECT_EQ(GetFileSize(dir_ + "/bbs.log"), 2);
  ASSERT_TRUE(AppendToFile(dir_ + "/bbs.log", "3"));
  // The append under the lower-case name must extend the existing file instead of making a second
  // one.
  EXPECT_EQ(Read("BBS.LOG"), "123");
  EXPECT_TRUE(DeleteFileIfPresent(dir_ + "/Bbs.Log"));
  EXPECT_EQ(GetFileSize(dir_ + "/BBS.LOG"), 0);
}

TEST_F(FileUtilTest, SearchListsMatchingFilesInNameOrder) {
  for (const char* n : {"b.txt", "A.TXT", "c.dat", "noext", "D.Txt"}) Write(n, "x");
  mkdir((dir_ + "/dir.txt").c_str(), 0755);
  FileSearch search;
  std::vector<std::string> got;
  for (std::string n = search.First(dir_ + "/*.txt"); !n.empty(); n = search.Next()) got.push_back(n);
  // Name order ignores case: by byte value "D.Txt" would come before "b.txt". The directory
  // "dir.txt" matches the pattern but is left out.
  EXPECT_EQ(got, (std::vector<std::string>{"A.TXT", "b.txt", "D.Txt"}));
  EXPECT_EQ(search.Next(), "");
  // The pattern "*." matches names without an extension.
  EXPECT_EQ(search.First(dir_ + "\\*."), "noext");  // the old separator
  EXPECT_EQ(search.First(dir_ + "/*.zip"), "");
  EXPECT_EQ(search.First(dir_ + "/missing/*.*"), "");
}

TEST_F(FileUtilTest, ChangeDirectoryTakesTheOldForm) {
  // With a null buffer getcwd allocates the text, so both results are freed below.
  char* old = getcwd(nullptr, 0);
  mkdir((dir_ + "/Work").c_str(), 0755);
  EXPECT_TRUE(ChangeDirectory(dir_ + "\\work"));
  char* now = getcwd(nullptr, 0);
  // The directory was asked for as "work" and is entered under its real spelling.
  EXPECT_EQ(std::string(now), dir_ + "/Work");
  EXPECT_FALSE(ChangeDirectory(dir_ + "/none"));
  EXPECT_FALSE(ChangeDirectory(""));
  // Going back comes before TearDown removes the directory, so later tests do not run in a deleted
  // one.
  EXPECT_EQ(chdir(old), 0);
  free(now);
  free(old);
}

TEST(JoinPath, HandlesSeparators) {
  EXPECT_EQ(JoinPath("", "bbs.log"), "bbs.log");
  EXPECT_EQ(JoinPath("/bbs/data", "bbs.log"), "/bbs/data/bbs.log");
  EXPECT_EQ(JoinPath("/bbs/data/", "bbs.log"), "/bbs/data/bbs.log");
  EXPECT_EQ(JoinPath("data\\", "bbs.log"), "data/bbs.log");
}

}  // namespace
}  // namespace quorim
