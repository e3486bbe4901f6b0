/*
 * Checks the speed classes at their boundaries, then runs the counter file through real reads and
 * writes in a scratch directory. The file cases start from missing, empty, partial and cut-short
 * files.
 */
#include "common/records/connect_speed_counts.h"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/records/config_test_dir.h"

namespace quorim {
namespace {

TEST(ConnectSpeedClass, TheEightClasses) {
  // The pairs sit on both sides of the limits, such as 9599 and 9600; 4800 shows that a speed
  // between the named ones drops back to class 1.
  const struct {
    int32_t speed;
    int cls;
  } cases[] = {{300, 1},    {1200, 2},   {2400, 3},   {4800, 1},   {9599, 1},
               {9600, 4},   {12000, 4},  {14400, 5},  {19199, 5},  {19200, 6},
               {24000, 7},  {28799, 7},  {28800, 8},  {33600, 8},  {115200, 8}};
  for (const auto& c : cases) EXPECT_EQ(ConnectSpeedClass(c.speed), c.cls) << c.speed;
}

class ConnectSpeedFile : public testfix::TempDirTest {};

TEST_F(ConnectSpeedFile, CountsGrowAMissingEmptyOrFiveRecordFileToEight) {
  for (const char* start : {"", "missing", "20"}) {
    SCOPED_TRACE(start);
    // All rounds share one directory, so the previous round's file has to go first; the "missing"
    // round then writes nothing in its place.
    std::remove((d_ + kConnectSpeedFile).c_str());
    if (std::string(start) == "") Write(kConnectSpeedFile, "");
    if (std::string(start) == "20") {
      std::string five(20, '\0');
      five[4] = 7;  // record 2 holds 7
      Write(kConnectSpeedFile, five);
    }
    ASSERT_TRUE(CountConnectSpeed(d_, 33600));
    ASSERT_TRUE(CountConnectSpeed(d_, 2400));
    // Eight records of 4 bytes, whatever the starting length was.
    EXPECT_EQ(std::filesystem::file_size(dir_ / kConnectSpeedFile), 32u);
    ConnectSpeedCounts c;
    ASSERT_TRUE(ReadConnectSpeedCounts(d_, c));
    // 33600 is class 8, index 7, and 2400 is class 3, index 2; the 7 already in record 2 must
    // survive the growth.
    EXPECT_EQ(c[7], 1);
    EXPECT_EQ(c[2], 1);
    EXPECT_EQ(c[1], std::string(start) == "20" ? 7 : 0);
  }
}

TEST_F(ConnectSpeedFile, MissingOrCutShortReadsAsZero) {
  ConnectSpeedCounts c;
  c.fill(5);
  ASSERT_TRUE(ReadConnectSpeedCounts(d_, c));
  EXPECT_EQ(c, ConnectSpeedCounts{});
  // The explicit length keeps the embedded NULs; record 2 has only two of its four bytes.
  Write(kConnectSpeedFile, std::string("\x03\0\0\0\x09\0", 6));
  ASSERT_TRUE(ReadConnectSpeedCounts(d_, c));
  EXPECT_EQ(c[0], 3);
  EXPECT_EQ(c[1], 9);
  EXPECT_EQ(c[2], 0);
}

}  // namespace
}  // namespace quorim
