/*
 * Checks the logoff accounting at two levels. The table test and the log text test call the pure
 * functions with no files, while the LogoffFileTest cases run FinishCallAccounting on a temporary
 * installation and read the results back. The last case forks, so that two processes update the
 * same files at once and a lost update would show up in the totals.
 */
#include "node/logoff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

#include "common/records/system_statistics.h"
#include "node/hourly_usage.h"
#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

TEST(Logoff, ChargeTable) {
  struct Case {
    int32_t on, adjust;
    int16_t cpm;
    int32_t creditsBefore, creditsAfter;
    int16_t todayAfter;
  };
  // In the second row 30 minutes at 2 credits cost 60, leaving 40 of 100. In the fourth the same
  // 60 meets a balance of 10 and stops at 0.
  const Case cases[] = {
      {30, 0, 0, 100, 100, 40},   // no credits charged
      {30, 0, 2, 100, 40, 40},    // 60 credits
      {0, 0, 2, 100, 98, 10},     // 0 minutes still costs one minute
      {30, 0, 2, 10, 0, 40},      // never below 0
      {5, 10, 1, 50, 49, 10},     // adjustment above minutes: 0 used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.on << " " << c.adjust << " " << c.cpm);
    UserRecord u;
    u.minutesToday = 10;
    u.totalMinutes = 1000;
    u.credits = c.creditsBefore;
    u.chargeRate = 0.5f;
    LogoffCall call;
    call.minutesOn = c.on;
    call.timeAdjustment = c.adjust;
    call.callDate = "261219";
    call.nowUnix = 1'800'000'000;
    ChargeCall(u, call, c.cpm);
    EXPECT_EQ(u.credits, c.creditsAfter);
    EXPECT_EQ(u.minutesToday, c.todayAfter);
    // Today's minutes start at 10 and the total at 1000; both must grow by the same used minutes,
    // so the expected total is derived from todayAfter.
    EXPECT_EQ(u.totalMinutes, 1000 + (c.todayAfter - 10));
    EXPECT_EQ(u.lastCallDate, "261219");
    // Follows the minutes on line even in the last row, where 5 minutes give 2.5 although none
    // count as used.
    EXPECT_FLOAT_EQ(u.chargeTotal, 0.5f * static_cast<float>(c.on));
    EXPECT_EQ(u.newFilesSince, 1'800'000'000);
  }
}

TEST(Logoff, LogText) {
  EXPECT_EQ(LogoffLogText(5, "Zed", 75), "Logoff: 5 Zed time on 75");
  EXPECT_EQ(LogoffLogText(12, "A B", 0), "Logoff: 12 A B time on 0");
}

// Gives each test its own data directory with helpers to add and read users. The order of the
// members matters: inst_ is built from tree_ and data_ from inst_, and members are initialised in
// the order they are declared.
class LogoffFileTest : public ::testing::Test {
 protected:
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  std::string data_ = inst_.data.string() + "/";

  void AddUser(const std::string& handle) {
    rec::RecordFile users;
    ASSERT_TRUE(OpenUserFile(data_, users));
    UserRecord u;
    u.handle = handle;
    u.securityLevel = 10;
    ASSERT_GT(users.Append(u), 0);
  }
  UserRecord ReadUser(int n) {
    rec::RecordFile users;
    EXPECT_TRUE(OpenUserFile(data_, users));
    UserRecord u;
    // EXPECT and not ASSERT, because a failing ASSERT does a plain return, which a function
    // returning a UserRecord cannot contain.
    EXPECT_TRUE(users.Read(n, u));
    return u;
  }
};

TEST_F(LogoffFileTest, WholeAccounting) {
  AddUser("Zed");
  const fs::path work = inst_.temp / "N1";
  fs::create_directories(work);
  // The name holds a blank and a semicolon, which a shell would split into two commands; the file
  // must still go like any other.
  std::ofstream(work / "x;touch PWNED") << "x";
  LogoffCall call;
  call.channel = 1;
  // The handle stays empty, so ownership is not checked and the "Zed" in the log line comes from
  // the record.
  call.userNumber = 1;
  call.minutesOn = 75;
  call.callDate = "261219";
  call.logonHour = 14;
  call.logonMinuteOfHour = 50;
  MainConfig config;
  ASSERT_TRUE(FinishCallAccounting(data_, config, call, work.string()));
  EXPECT_EQ(ReadUser(1).totalMinutes, 75);
  HourlyCounts hours;
  ASSERT_TRUE(ReadHourlyUsage(data_, hours));
  // logonHour 14 means the clock hour 13. From 13:50, 75 minutes reach 15:05, which gives 10
  // minutes in hour 13, 60 in hour 14 and 5 in hour 15.
  EXPECT_EQ(hours[13], 10);
  EXPECT_EQ(hours[14], 60);
  EXPECT_EQ(hours[15], 5);
  rec::RecordFile statsFile;
  SystemStatistics st;
  ASSERT_TRUE(LoadSystemStatistics(data_, statsFile, st));
  EXPECT_EQ(st.activeMinutesTotal, 75);
  EXPECT_TRUE(fs::is_empty(work));
  std::ifstream log(data_ + "bbs.log", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_EQ(text, "CH 1 Logoff: 1 Zed time on 75\r\n");
}

// A caller deleted while on line whose number a new sign-up took: the new
// account is not charged the old caller's call; the caller's own record
// is, whatever the case of its handle.
TEST_F(LogoffFileTest, OnlyTheCallersOwnRecordIsCharged) {
  AddUser("Newcomer");
  AddUser("zed");
  // User 1 is now Newcomer, so the call by "Zed" must not be charged. User 2 is "zed", which "ZED
  // " matches once case and the trailing blank are ignored.
  for (const auto& [n, handle, charged] : {std::tuple{1, "Zed", false}, {2, "ZED ", true}}) {
    SCOPED_TRACE(handle);
    // The log is compared as a whole, so the lines of the previous round have to go.
    fs::remove(data_ + "bbs.log");
    LogoffCall call;
    call.channel = 1;
    call.userNumber = n;
    call.handle = handle;
    call.minutesOn = 20;
    call.callDate = "261219";
    call.logonHour = 14;
    MainConfig config;
    config.creditsPerMinute = 1;
    const UserRecord before = ReadUser(n);
    // The refused charge still counts as success, and an empty work directory path is accepted
    // too.
    ASSERT_TRUE(FinishCallAccounting(data_, config, call, ""));
    const UserRecord after = ReadUser(n);
    EXPECT_EQ(after.totalMinutes, before.totalMinutes + (charged ? 20 : 0));
    EXPECT_EQ(after.lastCallDate, charged ? "261219" : before.lastCallDate);
    EXPECT_EQ(after.handle, before.handle);
    std::ifstream log(data_ + "bbs.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), {});
    if (charged) {
      EXPECT_EQ(text, "CH 1 Logoff: 2 zed time on 20\r\n");
    } else {
      // The notice comes first, and the logoff line is written all the same, with the handle from
      // the call.
      EXPECT_EQ(text, "CH 1 User #1 is no longer Zed: the call is not charged\r\n"
                      "CH 1 Logoff: 1 Zed time on 20\r\n");
    }
  }
}

// decision: counters under one lock (docs/DECISIONS.md).
TEST_F(LogoffFileTest, TwoChannelsEndingAtOnceLoseNoMinutes) {
  AddUser("Zed");
  constexpr int kEach = 50;
  LogoffCall call;
  call.userNumber = 1;
  call.minutesOn = 1;
  MainConfig config;
  const std::string work = (inst_.temp / "N9").string();
  // A second process rather than a thread, so the locks are tried between processes, as with two
  // running channels.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    call.channel = 2;
    for (int i = 0; i < kEach; ++i) FinishCallAccounting(data_, config, call, work);
    // _exit ends the child without running destructors, so it neither tears down the fixture the
    // parent still uses nor goes on to further tests.
    _exit(0);
  }
  call.channel = 1;
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(FinishCallAccounting(data_, config, call, work));
  int status = 0;
  // The child has to be finished before the totals are read, or some of its 50 minutes could still
  // be missing.
  waitpid(child, &status, 0);
  EXPECT_EQ(ReadUser(1).totalMinutes, 2 * kEach);
  rec::RecordFile f;
  SystemStatistics st;
  ASSERT_TRUE(LoadSystemStatistics(data_, f, st));
  EXPECT_EQ(st.activeMinutesTotal, 2 * kEach);
  EXPECT_EQ(st.activeMinutesToday, 2 * kEach);
}

}  // namespace
}  // namespace quorim::node
