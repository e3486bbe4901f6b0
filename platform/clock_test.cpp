/*
 * Checks the clock seam from both sides: on the simulated clock waits finish at once and only the
 * reported time moves, while on the real clock short waits truly run. Pipes stand in for input: an
 * empty one is silent, a written byte makes it ready, and a closed write end gives end-of-file.
 * The bytes are not read back, so a source that has become ready stays ready for the later checks
 * of its test.
 */
#include "platform/clock.h"

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(TestClock, SleepAdvancesTimeAtOnceAndIsRecorded) {
  // Starts 30 seconds before the new year, so the 70-second sleep must carry through every larger
  // field: 23:59:30 becomes 00:00:40 on 1 January 2027.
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
    // FromLocal ignores the weekday, so t keeps its default there and the expected day stands
    // apart; ToLocal has to derive it from the instant.
    EXPECT_EQ(back.weekday, c.weekday) << c.t.year;
  }
  EXPECT_GT(clock.FromLocal({2038, 1, 19, 3, 14, 8}) / 1000, int64_t{2147483647});
}

TEST(TestClock, UtcOffsetShiftsLocalTime) {
  TestClock clock({2026, 6, 1, 8, 0, 0}, -300);
  EXPECT_EQ(clock.NowLocal().hour, 8);
  // Local 08:00 at -300 minutes is 13:00 UTC. Adding 300 * 60000 = 18000000 ms, five hours, moves
  // the local hour from 8 to 13.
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

// Two pipes standing for a caller's line and the sysop's console.
struct TwoSources {
  int line[2];
  int console[2];
  TwoSources() {
    EXPECT_EQ(pipe(line), 0);
    EXPECT_EQ(pipe(console), 0);
  }
  ~TwoSources() {
    for (int fd : {line[0], line[1], console[0], console[1]}) close(fd);
  }
};

TEST(TestClock, WaitAnyReturnsTheReadySourceAtOnceOrPassesTheWholeTimeout) {
  TestClock clock;
  TwoSources s;
  const int both[] = {s.line[0], s.console[0]};
  EXPECT_EQ(clock.WaitAnyReadable(both, 100), -1);
  EXPECT_EQ(clock.MonotonicMs(), 100);
  ASSERT_EQ(write(s.console[1], "k", 1), 1);
  EXPECT_EQ(clock.WaitAnyReadable(both, 100), 1);
  EXPECT_EQ(clock.MonotonicMs(), 100);  // a key waiting costs no time
  ASSERT_EQ(write(s.line[1], "x", 1), 1);
  EXPECT_EQ(clock.WaitAnyReadable(both, 100), 0);  // the line first when both speak
  // Absent sources are skipped; with none the wait is a plain time-out.
  const int console_only[] = {-1, s.console[0]};
  // The result indexes the array as passed, skipped entries included, so the console is 1 here,
  // not 0.
  EXPECT_EQ(clock.WaitAnyReadable(console_only, 100), 1);
  const int none[] = {-1, -1};
  EXPECT_EQ(clock.WaitAnyReadable(none, 250), -1);
  // 100 ms from the first silent wait plus 250 ms from this one; the three ready waits between
  // them added nothing.
  EXPECT_EQ(clock.MonotonicMs(), 350);
}

TEST(RealClock, WaitAnyWakesForTheSourceThatSpeaks) {
  RealClock clock;
  TwoSources s;
  const int both[] = {s.line[0], s.console[0]};
  EXPECT_EQ(clock.WaitAnyReadable(both, 20), -1);
  // A key coming while the wait runs ends it long before its time-out.
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(write(s.console[1], "k", 1), 1);
  });
  int64_t start = clock.MonotonicMs();
  EXPECT_EQ(clock.WaitAnyReadable(both, 60000), 1);
  EXPECT_LT(clock.MonotonicMs() - start, 30000);
  typist.join();
  close(s.line[1]);
  // The destructor closes all four descriptors again. With -1 that close merely fails, instead of
  // hitting a number the system may have reused.
  s.line[1] = -1;
  const int line_only[] = {s.line[0]};
  EXPECT_EQ(clock.WaitAnyReadable(line_only, 60000), 0);  // end-of-file counts as readable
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
