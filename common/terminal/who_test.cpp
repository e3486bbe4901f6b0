/*
 * Checks the who-is-online line on its own, then the functions that work on files. The fixture
 * makes a temporary control directory and joins a CallerOutput to one end of an in-memory line,
 * and the tests read what the caller would see at the other end. Messages come from a second
 * SharedLocks object that stands for channel 2.
 */
#include "common/terminal/who.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/services/channel_queue.h"
#include "common/terminal/color_codes.h"
#include "platform/clock.h"
#include "platform/memory_line.h"

namespace quorim {
namespace {

// Kept as two strings so that codes are joined at run time and cannot run into a hex escape.
std::string C(char code) { return std::string("\x03") + code; }

TEST(WhoIsOnlineLine, ByteForByte) {
  ChannelStatus s;
  s.speed = 2400;
  s.userNumber = 42;
  s.userName = "Ann";
  s.activity = "Reading mail";
  s.lockWord = MessageBaseLock;
  EXPECT_EQ(WhoIsOnlineLine(3, s),
            C('\\') + "   3" + " " + C('_') + "    42" + " " + C('b') +
                "Ann                             " + " " + C('^') + "Reading mail            " +
                C(']') + " 2400" + C('`') + " *");
  // Speed 0 turns into " Local". The line end inside the name disappears, so it cannot start a
  // line of its own, and the 9 letters left are padded to 32.
  s.speed = 0;
  s.lockWord = 0;
  s.userName = "Eve\r\nForged";
  EXPECT_EQ(WhoIsOnlineLine(0, s),
            C('\\') + "   0" + " " + C('_') + "    42" + " " + C('b') +
                "EveForged                       " + " " + C('^') + "Reading mail            " +
                C(']') + " Local");
  // The record still holds user 42, a name and a lock, yet none of them may appear; the speed
  // does.
  s.room = -1;  // vacant: no user, no lock
  s.speed = 19200;
  s.lockWord = 4;
  EXPECT_EQ(WhoIsOnlineLine(12, s),
            C('\\') + "  12" + " " + C('_') + "     0" + " " + C('b') + std::string(32, ' ') + " " +
                C('^') + "Waiting...              " + C(']') + " 19200");
}

// out_ writes through ctx_ and is declared after it, so it is destroyed first.
class WhoTest : public ::testing::Test {
 protected:
  WhoTest() : pair_(MemoryLinePair::Make()) {}
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this must be a writable array. The slash
    // added below lets file names be appended directly.
    char tmpl[] = "/tmp/quorim-who-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    rec::RecordFile file;
    // Opening for 3 channels makes records 0 to 3.
    ASSERT_TRUE(OpenChannelStatusFile(dir_, 3, file));
    ctx_.emulation = kEmulationAscii;
    ctx_.serialHandle = std::move(pair_.a);
    out_ = std::make_unique<CallerOutput>(ctx_, nullptr);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void Put(int channel, const std::function<void(ChannelStatus&)>& change) {
    rec::RecordFile file;
    ASSERT_TRUE(OpenChannelStatusFile(dir_, 3, file));
    ASSERT_TRUE(UpdateChannelStatus(file, channel, change));
  }
  ChannelStatus Get(int channel) {
    rec::RecordFile file;
    EXPECT_TRUE(OpenChannelStatusFile(dir_, 3, file));
    ChannelStatus s;
    EXPECT_TRUE(ReadChannelStatus(file, channel, s));
    return s;
  }
  // Takes what has arrived so far, so a later call returns newer output.
  std::string Sent() { return pair_.b->TakeAllReceived(); }

  std::string dir_;
  MemoryLinePair pair_;
  ChannelContext ctx_;
  std::unique_ptr<CallerOutput> out_;
};

TEST_F(WhoTest, ActivityChangesOnlyTheOwnRecordsActivity) {
  Put(2, [](ChannelStatus& s) {
    s.speed = 9600;
    s.userName = "Bob";
  });
  SharedLocks locks(dir_, 2);
  // Taking the lock puts its bit in channel 2's record, which the activity update must then
  // preserve.
  ASSERT_TRUE(locks.Acquire(EventLock));
  const ChannelStatus other = Get(1);
  ASSERT_TRUE(SetChannelActivity(dir_, 3, 2, "Downloading a very long file name"));
  ChannelStatus s = Get(2);
  // The 24th character is a blank, which is gone when the record is read back, leaving 23.
  EXPECT_EQ(s.activity, "Downloading a very long");  // cut to 24
  EXPECT_EQ(s.userName, "Bob");
  EXPECT_EQ(s.speed, 9600);
  EXPECT_EQ(s.lockWord, EventLock);
  EXPECT_EQ(Get(1).activity, other.activity);
}

TEST_F(WhoTest, ListsChannelsInUseOnly) {
  Put(0, [](ChannelStatus& s) {
    s.speed = 0;
    s.userNumber = 1;
    s.userName = "Sysop";
    s.activity = "Console";
  });
  // In use by its speed but without a room, so it is listed, as vacant.
  Put(2, [](ChannelStatus& s) {
    s.speed = 2400;
    s.room = -1;
  });
  SharedLocks locks(dir_, 0);
  ASSERT_TRUE(locks.Acquire(MessageBaseLock));
  ASSERT_TRUE(ShowWhoIsOnline(*out_, dir_, 3));
  // Plain-text caller: the colour codes are dropped; channels 1 and 3 are not in use.
  EXPECT_EQ(Sent(),
            "   0      1 Sysop                            Console                  Local *\r\n"
            "   2      0                                  Waiting...               2400\r\n");
}

TEST_F(WhoTest, QueuedLinesAreShownAndTheQueueEmptied) {
  SharedLocks sender(dir_, 2), me(dir_, 3);
  ASSERT_EQ(SendChannelMessage(sender, dir_, 3, "Ann: hello"), QueueSend::kSent);
  ASSERT_EQ(SendChannelMessage(sender, dir_, 3, "Ann: still there?"), QueueSend::kSent);
  ctx_.lastPrompt = "Command? ";
  // A 1 asks for a line end ahead of the first message. It is used up by the first call and must
  // stay 1 in the later call, which prints nothing.
  int first = 1;
  bool hung_up = false;
  EXPECT_FALSE(ShowChannelMessages(*out_, me, dir_, 3, first, [&] { hung_up = true; }));
  EXPECT_EQ(first, 0);
  EXPECT_FALSE(hung_up);
  EXPECT_EQ(Sent(), "\r\nAnn: hello\r\nAnn: still there?\r\nCommand? ");
  EXPECT_EQ(access((dir_ + "IN3.QUE").c_str(), F_OK), -1);
  first = 1;
  EXPECT_FALSE(ShowChannelMessages(*out_, me, dir_, 3, first, {}));  // nothing queued
  EXPECT_EQ(first, 1);
  EXPECT_EQ(Sent(), "");
}

TEST_F(WhoTest, KillHangsUpAndLaterLinesAreNeverShown) {
  // The test clock records the 4 second wait without sleeping.
  TestClock clock;
  ScopedTestClock installed(&clock);
  SharedLocks sender(dir_, 2), me(dir_, 3);
  ASSERT_EQ(SendChannelMessage(sender, dir_, 3, "bye"), QueueSend::kSent);
  ASSERT_EQ(SendChannelKill(sender, dir_, 3), QueueSend::kSent);
  ASSERT_EQ(SendChannelMessage(sender, dir_, 3, "never shown"), QueueSend::kSent);
  int first = 0;
  bool hung_up = false;
  EXPECT_TRUE(ShowChannelMessages(*out_, me, dir_, 3, first, [&] {
    hung_up = true;
    EXPECT_EQ(me.held(), 0);  // no lock across the wait or the hang-up
  }));
  EXPECT_TRUE(hung_up);
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{4000});
  // No line end comes first, as first was 0, and the last prompt is not repeated after a kill.
  EXPECT_EQ(Sent(), "bye\r\n");
  EXPECT_EQ(access((dir_ + "IN3.QUE").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace quorim
