/*
 * Checks the minute spreading in memory, then the round trip through the file, and last that two
 * processes adding at once lose nothing. The expected values go by record number, which is one
 * more than the array index.
 */
#include "node/hourly_usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

TEST(HourlyUsage, SpreadAcrossHoursAndMidnight) {
  struct Case {
    int hour, minute;
    int64_t on;
    std::vector<std::pair<int, int32_t>> expect;  // record, minutes
  };
  const Case cases[] = {
      {14, 50, 75, {{14, 10}, {15, 60}, {16, 5}}},       // 13:50 for 75 minutes
      {24, 30, 45, {{24, 30}, {1, 15}}},                 // 23:30 across midnight
      {10, 0, 60, {{10, 60}}},                           // exactly one hour
      {10, 0, 0, {}},                                    // nothing used
      {10, 20, -5, {}},                                  // never subtracts
      {1, 0, 24 * 60 + 1, {}},                           // checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hour << ":" << c.minute << " " << c.on);
    HourlyCounts counts{};
    SpreadMinutes(counts, c.hour, c.minute, c.on);
    // 1441 minutes from the start of record 1 go once round the clock and leave one minute over,
    // so record 1 ends at 61.
    if (c.on == 24 * 60 + 1) {
      EXPECT_EQ(counts[0], 61);
      for (size_t r = 1; r < 24; ++r) EXPECT_EQ(counts[r], 60);
      continue;
    }
    HourlyCounts want{};
    for (auto [r, m] : c.expect) want[static_cast<size_t>(r - 1)] = m;
    EXPECT_EQ(counts, want);
  }
}

TEST(HourlyUsage, FileAddsAndKeepsLittleEndianRecords) {
  quorim::testing::TempTree tree;
  const std::string data = tree.root().string() + "/";
  ASSERT_TRUE(AddHourlyUsage(data, 14, 50, 75));
  // The second call lands in a record the first one already filled, so 60 + 1 = 61 proves that the
  // file is added to, not replaced.
  ASSERT_TRUE(AddHourlyUsage(data, 15, 0, 1));
  HourlyCounts got;
  ASSERT_TRUE(ReadHourlyUsage(data, got));
  EXPECT_EQ(got[13], 10);
  EXPECT_EQ(got[14], 61);
  EXPECT_EQ(got[15], 5);
  std::ifstream in(data + "hours.dat", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 96u);
  // Record 15 starts at byte 56, and 0x3d is 61. The explicit length is needed because the literal
  // contains zero bytes.
  EXPECT_EQ(bytes.substr(14 * 4, 4), std::string("\x3d\0\0\0", 4));
}

// decision: counters under one lock (docs/DECISIONS.md).
TEST(HourlyUsage, TwoProcessesAtOnceLoseNoUpdate) {
  quorim::testing::TempTree tree;
  const std::string data = tree.root().string() + "/";
  constexpr int kEach = 200;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < kEach; ++i) AddHourlyUsage(data, 5, 0, 1);
    // Ends the child here, without returning into the test runner or running the exit handlers
    // inherited from the parent.
    _exit(0);
  }
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(AddHourlyUsage(data, 5, 0, 1));
  int status = 0;
  // The total is complete only once the child has ended, so the read has to wait for it.
  waitpid(child, &status, 0);
  HourlyCounts got;
  ASSERT_TRUE(ReadHourlyUsage(data, got));
  EXPECT_EQ(got[4], 2 * kEach);
}

}  // namespace
}  // namespace quorim::node
