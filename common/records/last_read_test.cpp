/*
 * Checks the quick-scan marker rules and the growth of pointer files, by comparing sizes and
 * stored bytes. The fixture gives each test a directory to place raw files in, which
 * OpenLastReadPointers then extends or repairs. Two tests go further: one forks processes that
 * grow the same file at once, the other replaces the file layer's operations to count writes.
 */
#include "common/records/last_read.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"
#include "common/records/shared_file.h"

namespace quorim {
namespace {

class LastReadTest : public testfix::TempDirTest {};

// decision: quick-scan off marker (docs/DECISIONS.md).
TEST_F(LastReadTest, QuickScanMarker) {
  // The rows sit on both sides of the 32700 limit, for the pointer and for the entry count. With
  // 32699 entries 32760 is off, while 32700 with 32700 entries is already an ordinary pointer.
  struct Case {
    int32_t pointer;
    int64_t entries;
    bool off;
  } cases[] = {
      {0, 10, false},          {10, 10, false},          {32699, 40000, false},
      {32700, 100, true},      {32760, 32699, true},     {40000, 100, true},
      {32700, 32700, false},   {32760, 50000, false},    {40000, 50000, false},
      {kQuickScanOff, 0, true}, {kQuickScanOff, 1999999999, true}, {-1, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOutOfQuickScan(c.pointer, c.entries), c.off) << c.pointer << " " << c.entries;
    EXPECT_EQ(NormalizeLastReadPointer(c.pointer, c.entries), c.off ? kQuickScanOff : c.pointer);
  }
}

TEST_F(LastReadTest, FileIsExtendedToTheUserAndPointersKept) {
  // Two stored pointers make 8 bytes; opening for user 5 appends three zero pointers, which gives
  // 20 bytes.
  testfix::Bytes b(8);
  b.I32(0, 17).I32(4, 32760);
  Write("GENERAL.QSC", b.str());
  rec::RecordFile f;
  int64_t count = 0;
  ASSERT_TRUE(OpenLastReadPointers(dir_.string(), "GENERAL", 5, f, &count));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(FileSize(d_ + "GENERAL.QSC"), 20);
  int32_t p = -1;
  ASSERT_TRUE(ReadLastReadPointer(f, 1, p));
  EXPECT_EQ(p, 17);
  ASSERT_TRUE(ReadLastReadPointer(f, 2, p));
  EXPECT_EQ(p, 32760);
  ASSERT_TRUE(ReadLastReadPointer(f, 5, p));
  EXPECT_EQ(p, 0);
  ASSERT_TRUE(ReadLastReadPointer(f, 9, p));  // missing record
  EXPECT_EQ(p, 0);
  // The raw comparison below expects this value at byte 8, since user n's pointer starts at (n -
  // 1) * 4.
  ASSERT_TRUE(WriteLastReadPointer(f, 3, kQuickScanOff));
  std::string bytes;
  ASSERT_TRUE(ReadFile(d_ + "GENERAL.QSC", bytes));
  testfix::Bytes want(20);
  want.I32(0, 17).I32(4, 32760).I32(8, kQuickScanOff);
  EXPECT_EQ(bytes, want.str());
  // A longer file is left alone.
  ASSERT_TRUE(OpenLastReadPointers(dir_.string(), "GENERAL", 2, f, &count));
  EXPECT_EQ(count, 5);
}

TEST_F(LastReadTest, ConcurrentExtendersKeepPointersAndStopAtTheUser) {
  rec::RecordFile f;
  ASSERT_TRUE(OpenLastReadPointers(dir_.string(), "BASE", 3, f));
  ASSERT_TRUE(WriteLastReadPointer(f, 3, 99));
  std::vector<pid_t> kids;
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rec::RecordFile g;
      // The children ask for 300 or 400 users, so growers with different goals overlap.
      bool ok = OpenLastReadPointers(dir_.string(), "BASE", 300 + 100 * (i % 2), g).ok();
      // Each writes its own user's pointer while others may still extend.
      ok = ok && WriteLastReadPointer(g, 10 + i, 1000 + i).ok();
      // _exit ends the child at once, so it does not run the parent's remaining test code or exit
      // handlers.
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // The highest request decides the size. If two growers added the same records, the file would be
  // longer than 1600 bytes.
  EXPECT_EQ(FileSize(d_ + "BASE.QSC"), 400 * 4);
  int32_t p = 0;
  ASSERT_TRUE(ReadLastReadPointer(f, 3, p));
  EXPECT_EQ(p, 99);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ReadLastReadPointer(f, 10 + i, p));
    EXPECT_EQ(p, 1000 + i);
  }
}

// Counts the writes the file layer makes.
class CountingOps : public FileOps {
 public:
  // Counts the call and passes it on, so the file is still really written.
  ssize_t Write(int fd, const void* data, size_t size) override {
    ++writes;
    return FileOps::Write(fd, data, size);
  }
  int writes = 0;
};

TEST_F(LastReadTest, GrowingToAHighUserNumberIsOneWrite) {
  Write("BIG.QSC", std::string("\x05\x00\x00\x00", 4));
  CountingOps ops;
  SetFileOpsForTest(&ops);
  rec::RecordFile f;
  int64_t count = 0;
  IoStatus s = OpenLastReadPointers(dir_.string(), "BIG", 200000, f, &count);
  // Put back before the first ASSERT, which may leave the test early while the file layer still
  // points at the local ops.
  SetFileOpsForTest(nullptr);
  ASSERT_TRUE(s) << s.message;
  // The file starts with one pointer, so the single write carries the other 199999, or 799996
  // bytes.
  EXPECT_EQ(ops.writes, 1);
  EXPECT_EQ(count, 200000);
  EXPECT_EQ(FileSize(d_ + "BIG.QSC"), 800000);
  int32_t p = 0;
  ASSERT_TRUE(ReadLastReadPointer(f, 1, p));
  EXPECT_EQ(p, 5);
}

TEST_F(LastReadTest, CutShortPointerIsCompleted) {
  // One whole pointer and two bytes of a second one. Adding two zero bytes completes it as 7,
  // although the call asks for user 1 only.
  Write("CUT.QSC", std::string("\x05\x00\x00\x00\x07\x00", 6));
  rec::RecordFile f;
  int64_t count = 0;
  ASSERT_TRUE(OpenLastReadPointers(dir_.string(), "CUT", 1, f, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(FileSize(d_ + "CUT.QSC"), 8);
  int32_t p = 0;
  ASSERT_TRUE(ReadLastReadPointer(f, 2, p));
  EXPECT_EQ(p, 7);
}

}  // namespace
}  // namespace quorim
