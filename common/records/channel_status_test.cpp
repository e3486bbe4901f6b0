/*
 * Exercises control.dat as real files in a temporary directory: its byte layout, its growth, and
 * rewrites by several holders. Most tests open the file through more than one handle or process,
 * because the rules at stake are about sharing: growth must not disturb existing records, and a
 * rewrite must not undo another's change. The lock word is set through ControlDatLockWords and
 * must outlast both write functions.
 */
#include "common/records/channel_status.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/services/locks.h"
#include "common/records/record_fixture.h"
#include "platform/files.h"

namespace quorim {
namespace {

namespace fs = std::filesystem;

class ChannelStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name make the directory unique, so test processes running at the same
    // time do not share a control.dat.
    dir_ = fs::temp_directory_path() / ("chstat." + std::to_string(getpid()) + "." +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The tests append file names directly to ctl_, so it needs the slash.
    ctl_ = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string ctl_;
};

TEST_F(ChannelStatusTest, LayoutMatchesTheOffsetTable) {
  EXPECT_EQ(rec::Validate(ChannelStatus::Layout()), "");
  EXPECT_EQ(ChannelStatus::Layout().size, 106u);
  // Fills with 0xEE so that bytes no field covers are recognisable. Encode starts from a copy of
  // these bytes and must leave that pair alone.
  testfix::Bytes b(106, 0xEE);
  b.I32(0, 14400).Text(4, 24, "Reading Mail").I32(28, 17).Text(32, 32, "Zed Zebra")
      .I32(64, 1199).I16(68, 19).I16(70, 59).I16(72, -1).Text(74, 8, "MAINMENU")
      .Text(82, 6, "991231").I16(88, 1).I16(90, 0x0A).I16(92, -15).Text(94, 8, "GERMAN")
      .I16(102, 32767);
  ChannelStatus s;
  ASSERT_TRUE(rec::Decode(ChannelStatus::Layout(), b.vec(), s));
  EXPECT_EQ(s.speed, 14400);
  EXPECT_EQ(s.activity, "Reading Mail");
  EXPECT_EQ(s.userNumber, 17);
  EXPECT_EQ(s.userName, "Zed Zebra");
  EXPECT_EQ(s.logonMinute, 1199);
  EXPECT_EQ(s.logonHour, 19);
  EXPECT_EQ(s.logonMinuteOfHour, 59);
  EXPECT_EQ(s.room, -1);
  EXPECT_EQ(s.resumeName, "MAINMENU");
  EXPECT_EQ(s.logonDate, "991231");
  EXPECT_EQ(s.resumeKind, 1);
  EXPECT_EQ(s.lockWord, 0x0A);
  EXPECT_EQ(s.timeAdjustment, -15);
  EXPECT_EQ(s.language, "GERMAN");
  EXPECT_EQ(s.minutesToEvent, 32767);
  // A rewrite gives the same bytes back, the unread pair at 104 included.
  std::vector<uint8_t> out = b.vec();
  rec::Encode(ChannelStatus::Layout(), s, out);
  EXPECT_EQ(out, b.vec());
}

TEST_F(ChannelStatusTest, NewFileGetsBlankRecordPerChannelPlusConsole) {
  rec::RecordFile f;
  int64_t count = 0;
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 3, f, &count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(FileSize(ctl_ + "control.dat"), 4 * 106);
  testfix::Bytes blank(106);
  blank.I32(0, -1).Text(4, 24, "").Text(32, 32, "").Text(74, 8, "START").Text(82, 6, "900101")
      .Text(94, 8, "");
  // Compares raw bytes rather than decoded fields, so padding and unmapped bytes are checked too.
  for (int64_t n = 1; n <= 4; ++n) {
    std::vector<uint8_t> raw(106);
    ASSERT_TRUE(f.ReadRaw(n, raw));
    EXPECT_EQ(raw, blank.vec()) << "record " << n;
  }
}

// decision: control.dat grows only by missing records (docs/DECISIONS.md).
TEST_F(ChannelStatusTest, GrowingKeepsRecordsOfRunningChannels) {
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenChannelStatusFile(ctl_, 1, f));
    ChannelStatus s = BlankChannelStatus();
    s.speed = 2400;
    s.userName = "Running Caller";
    s.lockWord = 2;
    // Record 2 is channel 1. It is written directly because WriteChannelStatus would keep the
    // stored lock word 0 and lose the 2 set here.
    ASSERT_TRUE(f.Write(2, s));  // as the record stands while the channel runs
  }
  // Another process keeps writing record 2 through its own handle.
  rec::RecordFile other;
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 1, other));
  rec::RecordFile f;
  int64_t count = 0;
  // Grows the file from 2 records to 6 while other is still open.
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 5, f, &count));
  EXPECT_EQ(count, 6);
  ChannelStatus s;
  // Reads through the handle opened before the growth, which must still find the old values.
  ASSERT_TRUE(ReadChannelStatus(other, 1, s));
  EXPECT_EQ(s.speed, 2400);
  EXPECT_EQ(s.userName, "Running Caller");
  EXPECT_EQ(s.lockWord, 2);
  ASSERT_TRUE(ReadChannelStatus(f, 5, s));
  EXPECT_EQ(s.speed, -1);
  // A longer file is left as it is.
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 2, f, &count));
  // Two channels need just 3 records; the file must not shrink to that.
  EXPECT_EQ(count, 6);
}

// decision: control.dat grows only by missing records (docs/DECISIONS.md).
TEST_F(ChannelStatusTest, ConcurrentOpenersAddEachRecordOnce) {
  std::vector<pid_t> kids;
  for (int i = 0; i < 4; ++i) {
    // The children race to create and grow the same file, which needs separate processes.
    pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      rec::RecordFile f;
      // _exit leaves at once, so a child neither runs TearDown, which would delete the shared
      // directory, nor goes on with the remaining tests.
      _exit(OpenChannelStatusFile(ctl_, 40, f) ? 0 : 1);
    }
    kids.push_back(p);
  }
  for (pid_t p : kids) {
    int st = 0;
    ASSERT_EQ(waitpid(p, &st, 0), p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // 40 channels and the console make 41 records; one added twice would make the file longer.
  EXPECT_EQ(FileSize(ctl_ + "control.dat"), 41 * 106);
}

TEST_F(ChannelStatusTest, UpdateRereadsTheOwnRecord) {
  rec::RecordFile a, b;
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 2, a));
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 2, b));
  ASSERT_TRUE(UpdateChannelStatus(b, 2, [](ChannelStatus& s) { s.speed = 9600; }));
  // Handle a was opened before b wrote the speed. Without a fresh read under the lock, this write
  // would put the blank speed -1 back over 9600.
  ASSERT_TRUE(UpdateChannelStatus(a, 2, [](ChannelStatus& s) { s.activity = "Waiting..."; }));
  ChannelStatus s;
  ASSERT_TRUE(ReadChannelStatus(b, 2, s));
  EXPECT_EQ(s.speed, 9600);
  EXPECT_EQ(s.activity, "Waiting...");
}

// decision: own-record writes keep the lock word (docs/DECISIONS.md).
TEST_F(ChannelStatusTest, RewritesKeepTheLockWordOfTheSharedLocks) {
  rec::RecordFile f;
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 3, f));
  ControlDatLockWords words(ctl_);
  words.Update(2, MessageBaseLock | UserIndexLock, 0);
  // A blank record has lock word 0, so storing it as it stands would clear the two bits just set
  // for channel 2.
  ChannelStatus fresh = BlankChannelStatus();
  fresh.activity = "Waiting...";
  ASSERT_TRUE(WriteChannelStatus(f, 2, fresh));
  ASSERT_TRUE(UpdateChannelStatus(f, 2, [](ChannelStatus& s) {
    s.speed = 0;
    s.lockWord = 0;  // ignored: the shared locks own it
  }));
  ChannelStatus s;
  ASSERT_TRUE(ReadChannelStatus(f, 2, s));
  EXPECT_EQ(s.activity, "Waiting...");
  EXPECT_EQ(s.speed, 0);
  EXPECT_EQ(s.lockWord, MessageBaseLock | UserIndexLock);
  // The neighbouring channel shows that the bits went into channel 2's record alone.
  ASSERT_TRUE(ReadChannelStatus(f, 1, s));
  EXPECT_EQ(s.lockWord, 0);
}

TEST_F(ChannelStatusTest, OpensAnUpperCaseSpelling) {
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenChannelStatusFile(ctl_, 0, f));
  }
  fs::rename(dir_ / "control.dat", dir_ / "CONTROL.DAT");
  rec::RecordFile f;
  int64_t count = 0;
  // Must find the renamed file. A count of 1 alone would not prove it, as a newly created file
  // also has one record; the missing lower-case name below does.
  ASSERT_TRUE(OpenChannelStatusFile(ctl_, 0, f, &count));
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(fs::exists(dir_ / "control.dat"));
}

}  // namespace
}  // namespace quorim
