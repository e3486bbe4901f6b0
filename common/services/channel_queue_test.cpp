/*
 * Checks the queue's file name, its parser, and sending and taking through real files in a scratch
 * directory. Two SharedLocks objects in one process play the sending and the receiving channel,
 * and the last test forks real processes that compete for one queue. The file's raw bytes are
 * compared as well as the parsed messages, since other channels depend on the exact line format.
 */
#include "common/services/channel_queue.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

class ChannelQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-queue-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/control.dat", std::ios::binary) << std::string(4 * 106, '\0');
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST(ChannelQueueName, HasNoBlanks) {
  EXPECT_EQ(ChannelQueueName(3), "IN3.QUE");
  EXPECT_EQ(ChannelQueueName(0), "IN0.QUE");
  EXPECT_EQ(ChannelQueueName(12), "IN12.QUE");
}

// Blank lines are kept as empty strings, while "@@" lines vanish from the result. The "\x03"
// "3Bob" literals are split because a hex escape would otherwise swallow the digit that follows
// it.
TEST(ParseChannelQueue, LinesCommandsAndLineEnds) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool kill;
  } cases[] = {
      {"", {}, false},
      {"hello\r\nthere\r\n", {"hello", "there"}, false},
      {"lf only\nno end", {"lf only", "no end"}, false},
      {"cr\rsplit\r\n", {"cr", "split"}, false},
      {"\x03" "3Bob: hi\r\n", {"\x03" "3Bob: hi"}, false},
      {"@@PING\r\nshown\r\n", {"shown"}, false},
      {"before\r\n@@KILL\r\nafter\r\n", {"before"}, true},
      {"@@KILLED\r\n", {}, true},  // the four characters after "@@" decide
      {"@@KIL\r\nx\r\n", {"x"}, false},
      {"\r\n\r\n", {"", ""}, false},
  };
  for (const auto& c : cases) {
    ChannelMessages m = ParseChannelQueue(c.bytes);
    EXPECT_EQ(m.lines, c.lines) << c.bytes;
    EXPECT_EQ(m.kill, c.kill) << c.bytes;
  }
}

// decision: channel messages starting "@@" are refused; channel messages shown without the lock (docs/DECISIONS.md).
TEST_F(ChannelQueueTest, ChannelTwoSendsToChannelThree) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  SharedLocks ch2(dir_, 2), ch3(dir_, 3);
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, "\x03" "3Ann says hi"), QueueSend::kSent);
  // Removing the CR LF joins the two parts into "two@@KILL". The "@@" is then not at the start of
  // the line, so the reader shows it as text and does not disconnect.
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, "two\r\n@@KILL"), QueueSend::kSent);
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, ""), QueueSend::kIgnored);
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, "@@KILL"), QueueSend::kRefused);
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, "\r\n@@KILL"), QueueSend::kRefused);
  // Each send gives the lock back before it returns, whether it succeeded or not.
  EXPECT_EQ(ch2.held(), 0);
  EXPECT_EQ(Read("IN3.QUE"), "\x03" "3Ann says hi\r\ntwo@@KILL\r\n");

  ChannelMessages got;
  ASSERT_TRUE(TakeChannelMessages(ch3, dir_, 3, got));
  EXPECT_EQ(got.lines, (std::vector<std::string>{"\x03" "3Ann says hi", "two@@KILL"}));
  EXPECT_FALSE(got.kill);
  EXPECT_EQ(ch3.held(), 0);  // printing happens without the lock
  EXPECT_EQ(access((dir_ + "/IN3.QUE").c_str(), F_OK), -1);
  // The queue file is gone now, which still counts as success, and the lines of the earlier call
  // are cleared from got.
  ASSERT_TRUE(TakeChannelMessages(ch3, dir_, 3, got));
  EXPECT_TRUE(got.lines.empty());
}

TEST_F(ChannelQueueTest, KillDisconnectsAndLaterLinesAreNeverShown) {
  SharedLocks ch2(dir_, 2), ch3(dir_, 3);
  ASSERT_EQ(SendChannelMessage(ch2, dir_, 3, "first"), QueueSend::kSent);
  ASSERT_EQ(SendChannelKill(ch2, dir_, 3), QueueSend::kSent);
  ASSERT_EQ(SendChannelMessage(ch2, dir_, 3, "never shown"), QueueSend::kSent);
  ChannelMessages got;
  ASSERT_TRUE(TakeChannelMessages(ch3, dir_, 3, got));
  EXPECT_TRUE(got.kill);
  EXPECT_EQ(got.lines, std::vector<std::string>{"first"});
  // The line after the kill is deleted along with the rest, so it cannot turn up for the next
  // caller on the channel.
  EXPECT_EQ(access((dir_ + "/IN3.QUE").c_str(), F_OK), -1);
}

TEST_F(ChannelQueueTest, TheTwoThousandByteCap) {
  SharedLocks ch2(dir_, 2);
  const std::string ten = "0123456789";
  // 1990 + 10 reaches the limit of 2000, so the text is dropped and the file stays as it was.
  Write("IN3.QUE", std::string(1990, 'x'));
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, ten), QueueSend::kFull);
  EXPECT_EQ(Read("IN3.QUE").size(), 1990u);
  // 1989 + 10 is 1999, just below the limit. The file then grows by 12 bytes, the text and its CR
  // LF.
  Write("IN3.QUE", std::string(1989, 'x'));
  EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, ten), QueueSend::kSent);
  EXPECT_EQ(Read("IN3.QUE").size(), 1989u + 12);
  // The file already holds 2001 bytes here, more than any caller text could be added to.
  EXPECT_EQ(SendChannelKill(ch2, dir_, 3), QueueSend::kSent);  // a kill always gets through
}

// A queue file spelled in another case (a sysop's copy, a DOS-era tool) is
// the one queue: sends, the size check, the reader and the delete all use it.
TEST_F(ChannelQueueTest, AQueueSpelledInAnotherCaseIsReadAndDeleted) {
  for (const std::string name : {"in3.que", "In3.Que"}) {
    SCOPED_TRACE(name);
    SharedLocks ch2(dir_, 2), ch3(dir_, 3);
    Write(name, "waiting\r\n");
    ASSERT_EQ(SendChannelMessage(ch2, dir_, 3, "hello"), QueueSend::kSent);
    ASSERT_EQ(SendChannelKill(ch2, dir_, 3), QueueSend::kSent);
    EXPECT_EQ(access((dir_ + "/IN3.QUE").c_str(), F_OK), -1);  // no second queue
    EXPECT_EQ(Read(name), "waiting\r\nhello\r\n@@KILL\r\n");
    ChannelMessages got;
    ASSERT_TRUE(TakeChannelMessages(ch3, dir_, 3, got));
    EXPECT_EQ(got.lines, (std::vector<std::string>{"waiting", "hello"}));
    EXPECT_TRUE(got.kill);
    EXPECT_EQ(access((dir_ + "/" + name).c_str(), F_OK), -1);
    // A full queue in that spelling is emptied by the reader, so it cannot block the channel.
    Write(name, std::string(1995, 'x'));
    // 1995 + 10 is over the limit, so the send fails until the reader has deleted the file.
    EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, "0123456789"), QueueSend::kFull);
    ASSERT_TRUE(TakeChannelMessages(ch3, dir_, 3, got));
    EXPECT_EQ(SendChannelMessage(ch2, dir_, 3, "0123456789"), QueueSend::kSent);
    // With the odd spelling deleted, the next send creates the queue under its standard name.
    EXPECT_EQ(Read("IN3.QUE"), "0123456789\r\n");
    // Removes that file, so that the next spelling is the only queue in the directory.
    ASSERT_TRUE(TakeChannelMessages(ch3, dir_, 3, got));
  }
}

TEST_F(ChannelQueueTest, ConcurrentSendersFromManyProcessesNeverInterleave) {
  // The 80 lines come to 1520 bytes with their line ends, below the 2000 limit, so no send can
  // fail with kFull.
  constexpr int kProcs = 4, kLines = 20;
  // The pipe is a starting gate: the children block on reading it until the parent closes the
  // write end, and then they all start together.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child must close its own copy of the write end, or the end of file that releases the
      // readers would never come.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(5);
      TestClock clock;
      ScopedTestClock installed(&clock);
      // Created after the fork so that each process opens the lock files itself. An OFD lock
      // belongs to the open file description, and descriptors inherited from the parent would
      // share one lock.
      SharedLocks locks(dir_, p % 2);  // two processes on each channel
      for (int i = 0; i < kLines; ++i) {
        // Each sender has its own letter and length, 10 to 13 characters, so a mixed or cut line
        // cannot match the text rebuilt below.
        std::string text = "p" + std::to_string(p) + ":" + std::to_string(i) + ":" +
                           std::string(10 + p, static_cast<char>('a' + p));
        if (SendChannelMessage(locks, dir_, 3, text) != QueueSend::kSent) _exit(1);
      }
      // _exit ends the child here, without running the rest of the test or the fixture's TearDown,
      // which would delete the directory under the others.
      _exit(0);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ChannelMessages got = ParseChannelQueue(Read("IN3.QUE"));
  ASSERT_EQ(got.lines.size(), static_cast<size_t>(kProcs * kLines));
  std::map<int, int> next;
  for (const auto& line : got.lines) {
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "p%d:%d:", &p, &i), 2) << line;
    EXPECT_EQ(line, "p" + std::to_string(p) + ":" + std::to_string(i) + ":" +
                        std::string(10 + p, static_cast<char>('a' + p)));
    // next starts at 0 for each sender, so a lost, repeated or reordered line breaks the count.
    // The order between senders is left open.
    EXPECT_EQ(i, next[p]++);  // each sender's lines in its order
  }
}

}  // namespace
}  // namespace quorim
