#include "platform/clock.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(TestClock, SleepAdvancesTimeAtOnceAndIsRecorded) {
  TestClock clock({2026, 12, 31, 23, 59, 30});
  ScopedTestClock installed(&clock);
  Clock().SleepMs(70000);
  LocalTime t = Clock().NowLocal();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 40);
  EXPECT_EQ(clock.MonotonicMs(), 70000);
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{70000});
}

TEST(TestClock, CivilConversionRoundTripsAcrossLeapDaysAnd2038) {
  TestClock clock;
  struct Case {
    LocalTime t;
    int weekday;
  } cases[] = {
      {{2024, 2, 29, 13, 5, 7}, 4},
      {{2038, 1, 19, 3, 14, 8}, 2},  // past the signed 32-bit second count
      {{1999, 12, 31, 23, 59, 59}, 5},
      {{1980, 1, 1, 0, 0, 0}, 2},
  };
  for (const auto& c : cases) {
    int64_t ms = clock.FromLocal(c.t);
    LocalTime back = clock.ToLocal(ms);
    EXPECT_EQ(back.year, c.t.year);
    EXPECT_EQ(back.month, c.t.month);
    EXPECT_EQ(back.day, c.t.day);
    EXPECT_EQ(back.hour, c.t.hour);
    EXPECT_EQ(back.minute, c.t.minute);
    EXPECT_EQ(back.second, c.t.second);
    EXPECT_EQ(back.weekday, c.weekday) << c.t.year;
  }
  EXPECT_GT(clock.FromLocal({2038, 1, 19, 3, 14, 8}) / 1000, int64_t{2147483647});
}

TEST(TestClock, UtcOffsetShiftsLocalTime) {
  TestClock clock({2026, 6, 1, 8, 0, 0}, -300);
  EXPECT_EQ(clock.NowLocal().hour, 8);
  EXPECT_EQ(clock.ToLocal(clock.WallMs() + 300 * 60000).hour, 13);
}

TEST(TestClock, WaitOnSilentDescriptorPassesTheWholeTimeout) {
  TestClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(clock.WaitReadable(fds[0], 70000));
  EXPECT_EQ(clock.MonotonicMs(), 70000);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(clock.WaitReadable(fds[0], 70000));
  EXPECT_EQ(clock.MonotonicMs(), 70000);
  close(fds[0]);
  close(fds[1]);
}

TEST(RealClock, WaitReadableTimesOutAndSeesData) {
  RealClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(clock.WaitReadable(fds[0], 20));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(clock.WaitReadable(fds[0], 1000));
  close(fds[1]);
  close(fds[0]);
}

}  // namespace
}  // namespace quorim
