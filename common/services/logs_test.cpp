/*
 * Checks the log layer at two levels: the line builders are compared byte for byte with literal
 * strings, and the append calls write into a fresh temporary directory whose files are then read
 * back whole. The expected caller lists are built with CallerLogLine itself, so a mistake in its
 * layout shows up only in the literal comparison. An installed test clock makes the stamped hour
 * and minute predictable.
 */
#include "common/services/logs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-logs-XXXXXX";
    // mkdtemp writes the final name into the X's, so the template must be a writable array and is
    // copied only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Read(const std::string& name) {
    // Binary mode keeps each CR LF as written; a file that does not exist reads as an empty
    // string.
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

// decision: log lines hold no control characters (docs/DECISIONS.md).
TEST(ChannelLogLine, ByteForByte) {
  struct Case {
    int channel;
    const char* text;
    const char* want;
  } cases[] = {
      {3, "text", "CH 3 text\r\n"},
      {0, "Node started", "CH 0 Node started\r\n"},
      {12, "", "CH 12 \r\n"},
      {-1, "x", "CH-1 x\r\n"},
      {1, "Bob\r\nCH 0 SYSOP LOGON", "CH 1 BobCH 0 SYSOP LOGON\r\n"},  // no forged line
  };
  for (auto c : cases) EXPECT_EQ(ChannelLogLine(c.channel, c.text), c.want) << c.text;
}

// Each colour byte and its digit are separate literals, because "\x032" would be read as one hex
// escape.
TEST(CallerLogLine, ByteForByteWithColourCodes) {
  // Written from the column table: parts 1..9.
  const std::string caller =
      "\x03" "2" "     42"
      "\x03" "5" ": "
      "\x03" "7" "#"
      "555-1234 "
      "\x03" "5" " " "Joe Caller                    "
      "\x03" "1" "Ch " " 3"
      " " "\x03" "6" "09:05"
      " " "\x03" "5" "2400"
      "\x03" "0" "\r\n";
  EXPECT_EQ(CallerLogLine("L", 42, "Joe Caller", "  555-1234 ", 3, "09:05", "2400"), caller);
  // The widths at their limits: 7 digits fill the call number column, the 11-character address is
  // longer than the minimum of 9 and stays whole, and the name is cut after 30 characters.
  const std::string network =
      "\x03" "2" "1234567"
      "\x03" "5" ": "
      "\x03" "6" "@"
      "1:234/567.8"
      "\x03" "5" " " "A very long system name that g"
      "\x03" "1" "Ch " "12"
      " " "\x03" "6" "23:59"
      " " "\x03" "5" ""
      "\x03" "0" "\r\n";
  EXPECT_EQ(CallerLogLine("N", 1234567, "A very long system name that goes on", "1:234/567.8",
                          12, "23:59", ""),
            network);
  // A name with CR LF stays on one line.
  std::string forged = CallerLogLine("L", 1, "Eve\r\n\x03" "2", "1", 1, "00:00", "300");
  EXPECT_EQ(forged.find('\n'), forged.size() - 1);
  // Only the control byte 3 is removed; its digit stays as plain text, hence "Eve2".
  EXPECT_NE(forged.find("Eve2"), std::string::npos);
}

TEST_F(LogsTest, AppendsToTheLogFilesOfTheDataDirectory) {
  // The directory ends in a slash here and has none in the network log call below; both forms must
  // reach the same directory.
  LogPlace place{dir_ + "/", 3};
  ASSERT_TRUE(AppendSystemLog(place, "first"));
  std::string pending = "left over";
  ASSERT_TRUE(AppendSystemLog(place, pending, "second"));
  EXPECT_EQ(pending, "");
  ASSERT_TRUE(AppendSystemLog(place, pending, "third"));
  EXPECT_EQ(Read("bbs.log"), "CH 3 first\r\nCH 3 left over\r\nCH 3 second\r\nCH 3 third\r\n");
  SystemLogSink(place)("ID 2");
  EXPECT_EQ(Read("bbs.log"),
            "CH 3 first\r\nCH 3 left over\r\nCH 3 second\r\nCH 3 third\r\nCH 3 ID 2\r\n");
  ASSERT_TRUE(AppendNetworkLog(LogPlace{dir_, 0}, "Polling 1:2/3"));
  EXPECT_EQ(Read("network.log"), "CH 0 Polling 1:2/3\r\n");

  TestClock clock({2026, 12, 19, 8, 7, 6});
  ScopedTestClock installed(&clock);
  ASSERT_TRUE(AppendCallerList(place, "N", 5, "Hub", "1:2/3", ""));
  ASSERT_TRUE(AppendCallerList(place, "L", 6, "Ann", "555", "CONSOLE"));
  EXPECT_EQ(Read("NETCALLS.LST"), CallerLogLine("N", 5, "Hub", "1:2/3", 3, "08:07", ""));
  EXPECT_EQ(Read("CALLERS.LST"), CallerLogLine("L", 6, "Ann", "555", 3, "08:07", "CONSOLE"));
}

// The directory does not exist, so the write fails; clearing the pending line before a successful
// write would lose it.
TEST_F(LogsTest, AFailedWriteKeepsThePendingLine) {
  LogPlace place{dir_ + "/missing-dir", 1};
  std::string pending = "keep me";
  EXPECT_FALSE(AppendSystemLog(place, pending, "x"));
  EXPECT_EQ(pending, "keep me");
}

}  // namespace
}  // namespace quorim
