#include "common/services/locks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-locks-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // control.dat with channels 0..3, every lock word 0 (hand-made: 4 x 106 zero bytes).
    std::ofstream(dir_ + "/control.dat", std::ios::binary) << std::string(4 * 106, '\0');
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  int LockWord(int channel) {
    std::ifstream in(dir_ + "/control.dat", std::ios::binary);
    in.seekg(channel * 106 + 90);
    unsigned char b[2] = {};
    in.read(reinterpret_cast<char*>(b), 2);
    return b[0] | (b[1] << 8);
  }
  void SetLockWord(int channel, int word) {
    int fd = open((dir_ + "/control.dat").c_str(), O_RDWR);
    unsigned char b[2] = {static_cast<unsigned char>(word & 0xff),
                          static_cast<unsigned char>(word >> 8)};
    ASSERT_EQ(pwrite(fd, b, 2, channel * 106 + 90), 2);
    close(fd);
  }
  std::string Record(int channel) {
    std::ifstream in(dir_ + "/control.dat", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.substr(channel * 106, 106);
  }

  std::string dir_;
  std::vector<std::string> log_;
  SharedLocks::LogFn Logger() {
    return [this](std::string_view s) { log_.emplace_back(s); };
  }
};

TEST_F(LocksTest, BitsShowInTheOwnLockWordOnly) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  std::string before = Record(1);
  SharedLocks locks(dir_, 2, Logger());
  ASSERT_TRUE(locks.Acquire(MessageBaseLock | ChannelMessageLock));
  EXPECT_EQ(locks.held(), 5);
  EXPECT_EQ(LockWord(2), 5);
  EXPECT_EQ(Record(1), before);
  locks.Release(ChannelMessageLock);  // a word holding 1 and 4 keeps 1
  EXPECT_EQ(LockWord(2), 1);
  EXPECT_EQ(locks.held(), 1);
  ASSERT_TRUE(locks.Acquire(MessageBaseLock));  // held already: still held once
  locks.Release(MessageBaseLock);
  EXPECT_EQ(LockWord(2), 0);
  EXPECT_EQ(locks.held(), 0);
  locks.Release(EventLock);  // not held: nothing happens
  EXPECT_EQ(LockWord(2), 0);
  EXPECT_TRUE(log_.empty());
  struct stat st{};
  EXPECT_EQ(stat((dir_ + "/LOCK1.LCK").c_str(), &st), 0);
  EXPECT_EQ(stat((dir_ + "/LOCK4.LCK").c_str(), &st), 0);
}

// The status file spelled in another case is the status file: the lock
// word is shown there while held and cleared at release and by a stale clear.
TEST_F(LocksTest, TheLockWordLivesInControlDatOfAnyCase) {
  ASSERT_EQ(rename((dir_ + "/control.dat").c_str(), (dir_ + "/CONTROL.DAT").c_str()), 0);
  auto word = [&](int channel) {
    std::ifstream in(dir_ + "/CONTROL.DAT", std::ios::binary);
    in.seekg(channel * 106 + 90);
    unsigned char b[2] = {};
    in.read(reinterpret_cast<char*>(b), 2);
    return b[0] | (b[1] << 8);
  };
  SharedLocks locks(dir_, 2);
  ASSERT_TRUE(locks.Acquire(MessageBaseLock | ChannelMessageLock));
  EXPECT_EQ(word(2), 5);
  locks.Release(ChannelMessageLock);
  EXPECT_EQ(word(2), 1);
  ControlDatLockWords words(dir_);
  EXPECT_EQ(words.ClearElsewhere(3, MessageBaseLock), std::vector<int>{2});
  EXPECT_EQ(word(2), 0);
  EXPECT_EQ(access((dir_ + "/control.dat").c_str(), F_OK), -1);
}

TEST_F(LocksTest, GuardGivesBackOnlyWhatItTook) {
  SharedLocks locks(dir_, 1);
  ASSERT_TRUE(locks.Acquire(MessageBaseLock));
  {
    SharedLockGuard guard(locks, MessageBaseLock | NetworkStoreLock);
    ASSERT_TRUE(guard.ok());
    EXPECT_EQ(locks.held(), 3);
  }
  EXPECT_EQ(locks.held(), 1);
}

TEST_F(LocksTest, AMissingStatusRecordStillLocks) {
  SharedLocks locks(dir_, 9);  // control.dat has no record 10
  ASSERT_TRUE(locks.Acquire(EventLock));
  SharedLocks other(dir_, 1);
  EXPECT_FALSE(other.TryAcquire(EventLock));
  locks.Release(EventLock);
  EXPECT_TRUE(other.TryAcquire(EventLock));
}

TEST_F(LocksTest, AnUnusableControlDirectoryIsAFailureNotALock) {
  SharedLocks locks(dir_ + "/no/such/dir", 1, Logger());
  EXPECT_FALSE(locks.Acquire(MessageBaseLock));
  EXPECT_EQ(locks.held(), 0);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_[0].find("cannot be opened"), std::string::npos);
}

// A child that takes mask on channel and then waits to be killed.
pid_t StartHolder(const std::string& dir, int channel, int16_t mask) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    SharedLocks locks(dir, channel);
    char ok = locks.Acquire(mask, 0) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  if (read(ready[0], &ok, 1) != 1 || ok != 'y') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  close(ready[0]);
  return pid;
}

// decision: shared locks are kernel locks (docs/DECISIONS.md).
TEST_F(LocksTest, AHolderExcludesOthersUntilItDies) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  pid_t holder = StartHolder(dir_, 1, MessageBaseLock | EventLock);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(LockWord(1), 9);

  SharedLocks same_channel(dir_, 1, Logger());
  SharedLocks locks(dir_, 3, Logger());
  EXPECT_FALSE(same_channel.TryAcquire(MessageBaseLock));
  EXPECT_FALSE(locks.TryAcquire(EventLock | UserIndexLock));
  EXPECT_EQ(locks.held(), 0);  // no part of a mask is kept while waiting
  EXPECT_TRUE(locks.TryAcquire(UserIndexLock));
  locks.Release(UserIndexLock);

  // Waiting goes through the clock: two minutes pass in no real time,
  // logged, and the lock is not taken while its holder lives.
  const int64_t before = clock.MonotonicMs();
  EXPECT_FALSE(locks.Acquire(MessageBaseLock, 120000));
  EXPECT_GE(clock.MonotonicMs() - before, 119000);
  EXPECT_EQ(LockWord(3), 0);
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(log_.front(), "Waiting for lock 1 held by another program");
  EXPECT_EQ(log_.back(), "Lock 1 not taken: still held by another program after 120 s");
  log_.clear();

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(LockWord(1), 9);  // the dead holder's bits are still shown...
  ASSERT_TRUE(locks.Acquire(MessageBaseLock));
  EXPECT_EQ(LockWord(1), 8);  // ...until the next taker clears the one it took
  EXPECT_EQ(LockWord(3), 1);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Lock 1 shown for channel 1 was left by a program that ended; cleared");
}

TEST(ControlDatLockWords, MatchesTheChannelStatusLayout) {
  const auto& layout = ChannelStatus::Layout();
  EXPECT_EQ(static_cast<int64_t>(layout.size), ControlDatLockWords::kRecordSize);
  bool found = false;
  for (const auto& f : layout.fields) {
    if (std::string(f.name) == "lockWord") {
      found = true;
      EXPECT_EQ(f.offset, ControlDatLockWords::kLockWordOffset);
      EXPECT_EQ(f.width, 2u);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(LocksTest, ALockWordChangeKeepsTheRestOfTheRecord) {
  std::string rec(106, 'x');
  {
    int fd = open((dir_ + "/control.dat").c_str(), O_RDWR);
    ASSERT_EQ(pwrite(fd, rec.data(), rec.size(), 106), 106);
    close(fd);
  }
  SetLockWord(1, 0x0100);
  ControlDatLockWords words(dir_);
  words.Update(1, 4, 0);
  std::string want = rec;
  want[90] = 4;
  want[91] = 1;
  EXPECT_EQ(Record(1), want);
  words.Update(1, 0, 4);
  want[90] = 0;
  EXPECT_EQ(Record(1), want);
}

// Appenders: each process adds n 64-byte records to one file, the slow way
// (size, first half, pause, second half), under MessageBaseLock or not.
constexpr size_t kRec = 64;

void AppendRecords(const std::string& dir, int channel, int tag, int n, bool lock) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  SharedLocks locks(dir, channel);
  int fd = open((dir + "/base.dat").c_str(), O_RDWR | O_CREAT, 0644);
  for (int i = 0; i < n; ++i) {
    if (lock && !locks.Acquire(MessageBaseLock)) _exit(3);
    char rec[128];
    std::snprintf(rec, sizeof rec, "%02d:%05d:%-54s|", tag, i, "record");
    struct stat st{};
    fstat(fd, &st);
    if (pwrite(fd, rec, kRec / 2, st.st_size) != kRec / 2) _exit(4);
    usleep(100);
    if (pwrite(fd, rec + kRec / 2, kRec / 2, st.st_size + kRec / 2) != kRec / 2) _exit(4);
    if (lock) locks.Release(MessageBaseLock);
  }
  close(fd);
}

// Runs one appender per channel; returns how many records are whole and
// unique (the rest were overwritten or torn).
int RunAppenders(const std::string& dir, std::vector<int> channels, int n, bool lock) {
  int go[2];
  if (pipe(go) != 0) return -1;
  std::vector<pid_t> kids;
  for (size_t k = 0; k < channels.size(); ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(5);
      AppendRecords(dir, channels[k], static_cast<int>(k), n, lock);
      _exit(0);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // everyone starts at once
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  }
  std::ifstream in(dir + "/base.dat", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::map<std::string, int> seen;
  int whole = 0;
  for (size_t at = 0; at + kRec <= all.size(); at += kRec) {
    std::string rec = all.substr(at, kRec);
    int tag = -1, seq = -1;
    if (std::sscanf(rec.c_str(), "%2d:%5d:", &tag, &seq) != 2) continue;
    char want[128];
    std::snprintf(want, sizeof want, "%02d:%05d:%-54s|", tag, seq, "record");
    if (rec == std::string(want, kRec) && seen[rec]++ == 0) ++whole;
  }
  if (all.size() % kRec != 0) --whole;
  return whole;
}

TEST_F(LocksTest, AppendersOnDifferentChannelsNeverMix) {
  constexpr int kN = 100;
  EXPECT_EQ(RunAppenders(dir_, {1, 2}, kN, true), 2 * kN);
}

TEST_F(LocksTest, AppendersOnTheSameChannelExcludeEachOther) {
  // The detached toss runs as channel 0 beside the console node.
  constexpr int kN = 100;
  EXPECT_EQ(RunAppenders(dir_, {0, 0}, kN, true), 2 * kN);
}

TEST_F(LocksTest, WithoutTheLockTheSameAppendersDamageTheFile) {
  // Shows that the two tests above would see damage if the lock did not hold.
  constexpr int kN = 100;
  int whole = RunAppenders(dir_, {1, 2}, kN, false);
  EXPECT_GE(whole, 0);
  EXPECT_LT(whole, 2 * kN);
}

// decision: Lock waiters queue in the kernel.
// A holder that gives the lock back and takes it again at once, in a loop,
// beside a waiter asking for it with a one-second time-out: the waiter is
// in the kernel's queue (behind the gate), so it gets the lock every time.
TEST_F(LocksTest, AWaiterGetsTheLockFromAHolderThatTakesItAgainAtOnce) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    SharedLocks locks(dir_, 1);
    bool told = false;
    for (;;) {
      if (!locks.Acquire(MessageBaseLock)) _exit(3);
      if (!told) {
        told = true;
        const char c = 'y';
        if (write(ready[1], &c, 1) != 1) _exit(2);
      }
      usleep(200);  // a little work under the lock
      locks.Release(MessageBaseLock);
    }
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  SharedLocks locks(dir_, 2, Logger());
  constexpr int kTries = 20;
  int got = 0;
  for (int i = 0; i < kTries; ++i) {
    if (locks.Acquire(MessageBaseLock, 1000)) {
      ++got;
      EXPECT_EQ(LockWord(2), MessageBaseLock);
      locks.Release(MessageBaseLock);
    }
    usleep(5000);
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(got, kTries);
  EXPECT_EQ(locks.held(), 0);
}

// A time-out while waiting in the kernel leaves nothing held, and the
// holder's lock is untouched.
TEST_F(LocksTest, ATimedOutWaitTakesNothing) {
  pid_t holder = StartHolder(dir_, 1, UserIndexLock);
  ASSERT_GT(holder, 0);
  SharedLocks locks(dir_, 2, Logger());
  EXPECT_FALSE(locks.Acquire(UserIndexLock | EventLock, 200));  // real clock: 0.2 s
  EXPECT_EQ(locks.held(), 0);
  EXPECT_EQ(LockWord(2), 0);
  EXPECT_FALSE(locks.TryAcquire(UserIndexLock));
  EXPECT_TRUE(locks.TryAcquire(EventLock));
  locks.Release(EventLock);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(locks.Acquire(UserIndexLock, 1000));
}

}  // namespace
}  // namespace quorim
