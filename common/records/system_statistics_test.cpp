/*
 * Checks the counters against hand-made bytes, the creation of the first record, and updates from
 * several threads. Loading and updating both work on record 1, so the tests also watch the file
 * size and the bytes that no counter covers.
 */
#include "common/records/system_statistics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"
#include "common/records/shared_file.h"

namespace quorim {
namespace {

class SystemStatisticsTest : public testfix::TempDirTest {};

TEST_F(SystemStatisticsTest, CountersAtTheirOffsets) {
  EXPECT_EQ(rec::Validate(SystemStatistics::Layout()), "");
  EXPECT_EQ(SystemStatistics::Layout().size, 76u);
  testfix::Bytes b(76);
  // 76 / 4 = 19 slots, each holding 1000 plus its index, so the counter at offset 40 must read
  // 1010. Slots 8 and 9 fall in the unused bytes and get 1008 and 1009.
  for (int i = 0; i < 19; ++i) b.I32(4 * i, 1000 + i);
  Write("STATTLBO.DAT", b.str());
  rec::RecordFile f;
  SystemStatistics s;
  ASSERT_TRUE(LoadSystemStatistics(d_, f, s));
  const int32_t got[] = {s.callsTotal, s.callsToday, s.networkSessionsTotal,
                         s.networkSessionsToday, s.activeMinutesTotal, s.activeMinutesToday,
                         s.idleMinutesTotal, s.idleMinutesToday, s.daysOnline,
                         s.downloadsTotal, s.downloadsToday, s.uploadsTotal, s.uploadsToday,
                         s.postsTotal, s.postsToday, s.emailsTotal, s.emailsToday};
  const int offsets[] = {0, 4, 8, 12, 16, 20, 24, 28, 40, 44, 48, 52, 56, 60, 64, 68, 72};
  for (size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], 1000 + offsets[i] / 4) << offsets[i];
  // The 8 unused bytes at 32 are kept by an update.
  ASSERT_TRUE(UpdateSystemStatistics(d_, [](SystemStatistics& x) { x.callsToday += 1; }));
  std::string bytes;
  ASSERT_TRUE(ReadFile(d_ + "STATTLBO.DAT", bytes));
  // callsToday is slot 1 and goes from 1001 to 1002. I32 changes b in place and returns it, so
  // this compares the whole file, unused bytes included.
  EXPECT_EQ(bytes, b.I32(4, 1002).str());
}

TEST_F(SystemStatisticsTest, FirstLoadCreatesAZeroRecord) {
  rec::RecordFile f;
  SystemStatistics s;
  // A value other than zero, so the 0 below must come from the new record and not from the
  // struct's default.
  s.callsTotal = 5;
  ASSERT_TRUE(LoadSystemStatistics(d_, f, s));
  EXPECT_EQ(s.callsTotal, 0);
  EXPECT_EQ(FileSize(d_ + "STATTLBO.DAT"), 76);
  SystemStatistics after;
  ASSERT_TRUE(UpdateSystemStatistics(d_, [](SystemStatistics& x) { x.postsTotal = 3; }, &after));
  EXPECT_EQ(after.postsTotal, 3);
  // Still one record: the update rewrites record 1 and appends nothing.
  EXPECT_EQ(FileSize(d_ + "STATTLBO.DAT"), 76);
}

// Channels ending calls at once: each update opens the file afresh (as a
// separate process would) and none is lost.
// decision: counters under one lock (docs/DECISIONS.md).
TEST_F(SystemStatisticsTest, UpdatesAtOnceAreNeverLost) {
  // 4 threads with 40 updates each must leave both counters at 160.
  constexpr int kThreads = 4, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // The returned status is dropped here; an update that failed would show as a total below
        // 160.
        UpdateSystemStatistics(d_, [](SystemStatistics& x) {
          ++x.activeMinutesTotal;
          std::this_thread::yield();  // widen the read-to-write window
          ++x.activeMinutesToday;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  // Loaded only after every thread has been joined, so no update can still be under way.
  rec::RecordFile f;
  SystemStatistics s;
  ASSERT_TRUE(LoadSystemStatistics(d_, f, s));
  EXPECT_EQ(s.activeMinutesTotal, kThreads * kEach);
  EXPECT_EQ(s.activeMinutesToday, kThreads * kEach);
}

}  // namespace
}  // namespace quorim
