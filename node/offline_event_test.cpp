/*
 * Checks how other channels wait while channel 1's offline event runs: first the bare verdict
 * through a table, then the flag file, its heartbeat and the whole RunOfflineCheck loop. The
 * fixture plays channel 2 and holds a second SharedLocks as channel 1, so a flag made through
 * ones_ is looked for through locks_. Ages are measured on the fixture's clock, which the tests
 * move by hand; only the heartbeat test spends real time.
 */
#include "node/offline_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "node/wait_fixture.h"

namespace quorim::node {
namespace {

constexpr int64_t kFresh = 60 * 1000;
// The lowest age that counts as dead: in the table kStale - 1 still waits after 5000 tests, while
// kStale is given up at 701.
constexpr int64_t kStale = kStaleHeartbeatMs;

// The rows pin the order of the decisions: a missing file wins over key A, key A wins over age and
// count, and only then do more than 700 tests together with a stale age end the wait.
TEST(OfflineVerdictTable, ARunningEventIsToldFromADeadChannelOne) {
  struct Case {
    const char* what;
    int channel, checks;
    bool exists;
    // Milliseconds since the last heartbeat; -1 goes with a missing file, as OfflineHeartbeatAgeMs
    // reports it.
    int64_t age;
    bool keyA;
    OfflineVerdict verdict;
  };
  const Case cases[] = {
      {"gone", 2, 5, false, -1, false, OfflineVerdict::kGone},
      {"gone beats key A", 3, 5, false, -1, true, OfflineVerdict::kGone},
      {"key A overrides on any channel", 3, 1, true, kFresh, true, OfflineVerdict::kOverride},
      {"waiting", 2, 700, true, kStale, false, OfflineVerdict::kWait},
      {"channel 2 takes a dead event's file away", 2, 701, true, kStale, false,
       OfflineVerdict::kOverride},
      {"other channels stop waiting and leave it", 3, 701, true, kStale, false,
       OfflineVerdict::kGiveUp},
      // decision: a living channel 1 keeps OFFLINE.EVT past the 700 tests.
      {"channel 2 leaves a running event alone", 2, 5000, true, kFresh, false,
       OfflineVerdict::kWait},
      {"and so do the others", 4, 5000, true, kStale - 1, false, OfflineVerdict::kWait},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeOfflineTest(c.channel, c.checks, c.exists, c.age, c.keyA), c.verdict) << c.what;
  }
}

class OfflineWaitTest : public WaitFixture {
 protected:
  OfflineWaitTest() {
    ctx_.channel = 2;
    locks_ = std::make_unique<SharedLocks>(ctx_.controlDir, 2);
    // Built after locks_ is replaced, because the session is handed *locks_; the log hook then has
    // to be set on this new session.
    session_ = std::make_unique<CallerSession>(ctx_, *out_, *keys_, *locks_, *store_);
    session_->log = [this](std::string_view t) { log_.emplace_back(t); };
    ones_ = std::make_unique<SharedLocks>(ctx_.controlDir, 1);
  }
  std::string Flag() const { return (inst_.home / kOfflineFlagFile).string(); }
  std::unique_ptr<SharedLocks> ones_;  // channel 1's
  int tests_ = 0;
};

TEST_F(OfflineWaitTest, TheFlagIsMadeNotEmptyTestedAndRemovedUnderTheLock) {
  std::string error;
  ASSERT_TRUE(CreateOfflineFlag(*ones_, ctx_.mainDir, &error)) << error;
  EXPECT_GT(tree_.Read(Flag()).size(), 0u);  // the login limits callers by its size
  EXPECT_TRUE(OfflineFlagExists(*locks_, ctx_.mainDir));
  EXPECT_EQ(OfflineHeartbeatAgeMs(Flag()), 0);
  clock_.AdvanceMs(90 * 1000);
  EXPECT_EQ(OfflineHeartbeatAgeMs(Flag()), 90 * 1000);
  ASSERT_TRUE(DeleteOfflineFlag(*ones_, ctx_.mainDir));
  EXPECT_FALSE(OfflineFlagExists(*locks_, ctx_.mainDir));
  EXPECT_EQ(OfflineHeartbeatAgeMs(Flag()), -1);
  // Any spelling is the flag.
  tree_.Write((inst_.home / "offline.evt").string(), "x");
  EXPECT_TRUE(OfflineFlagExists(*locks_, ctx_.mainDir));
}

TEST_F(OfflineWaitTest, TheHeartbeatTouchesTheFileUntilItEnds) {
  std::string error;
  ASSERT_TRUE(CreateOfflineFlag(*ones_, ctx_.mainDir, &error));
  clock_.AdvanceMs(10 * 60 * 1000);
  ASSERT_GE(OfflineHeartbeatAgeMs(Flag()), kStaleHeartbeatMs);
  {
    // The file is already stale here, so a fresh age can only come from the heartbeat. It beats
    // while this thread just polls, hence the real wait of up to 1000 times 10 ms, 10 seconds.
    OfflineHeartbeat beat(Flag(), 60 * 1000);
    bool fresh = false;
    for (int i = 0; i < 1000 && !fresh; ++i) {
      fresh = OfflineHeartbeatAgeMs(Flag()) < kStaleHeartbeatMs;
      if (!fresh) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fresh);
  }
  // Ended: the file ages again.
  clock_.AdvanceMs(10 * 60 * 1000);
  // A heartbeat still running after its scope could make the file fresh again and fail this.
  EXPECT_GE(OfflineHeartbeatAgeMs(Flag()), kStaleHeartbeatMs);
}

TEST_F(OfflineWaitTest, KeyAOverridesAtOnce) {
  std::string error;
  ASSERT_TRUE(CreateOfflineFlag(*ones_, ctx_.mainDir, &error));
  console_.PushKey('a');
  actions_.beforeOfflineTest = [this](int n) { tests_ = n; };
  EXPECT_EQ(RunOfflineCheck(session(), actions_), WaitStep::kInitialise);
  EXPECT_EQ(tests_, 1);
  EXPECT_FALSE(tree_.Exists(Flag()));
  EXPECT_TRUE(Logged("key A"));
  EXPECT_EQ(offHooks_, 1);
}

TEST_F(OfflineWaitTest, ADeadChannelOnesFileGoesAfterSevenHundredTestsOnChannelTwoOnly) {
  // Channel 3 goes first and leaves the file, so on channel 2's turn CreateOfflineFlag must also
  // succeed over an existing one.
  for (int channel : {3, 2}) {
    SCOPED_TRACE(channel);
    ctx_.channel = static_cast<int16_t>(channel);
    log_.clear();
    std::string error;
    ASSERT_TRUE(CreateOfflineFlag(*ones_, ctx_.mainDir, &error));
    actions_.beforeOfflineTest = [this](int n) { tests_ = n; };
    const int64_t start = clock_.MonotonicMs();
    EXPECT_EQ(RunOfflineCheck(session(), actions_), WaitStep::kInitialise);
    EXPECT_EQ(tests_, kOfflineTestLimit + 1);
    // With the limit at 700 this is 701 * 5000 = 3505000 ms, and no heartbeat comes in that time,
    // so the file is long stale.
    EXPECT_EQ(clock_.MonotonicMs() - start, (kOfflineTestLimit + 1) * 5000);  // one test each 5 s
    EXPECT_EQ(tree_.Exists(Flag()), channel == 3);
    EXPECT_EQ(log_.size(), 1u);
  }
}

// decision: a living channel 1 keeps OFFLINE.EVT past the 700 tests.
TEST_F(OfflineWaitTest, ARunningEventKeepsItsFilePastSevenHundredTests) {
  std::string error;
  ASSERT_TRUE(CreateOfflineFlag(*ones_, ctx_.mainDir, &error));
  actions_.beforeOfflineTest = [this](int n) {
    tests_ = n;
    // Twelve tests of 5 s make 60 s, so the age stays far enough below the stale limit however
    // many tests go by.
    if (n % 12 == 0) BeatOfflineFlag(Flag());  // channel 1's minute
    if (n == 1000) DeleteOfflineFlag(*ones_, ctx_.mainDir);
  };
  EXPECT_EQ(RunOfflineCheck(session(), actions_), WaitStep::kInitialise);
  // The hook runs before the look at the file, so test 1000 itself finds the flag gone and ends
  // the wait.
  EXPECT_EQ(tests_, 1000);
  EXPECT_TRUE(log_.empty());
  // The dot line is cleared after 20 dots.
  EXPECT_NE(console_.Output().find("\x1b[K"), std::string::npos);
}

}  // namespace
}  // namespace quorim::node
