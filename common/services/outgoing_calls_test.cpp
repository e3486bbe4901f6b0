/*
 * Records one session in a fresh directory under a fixed clock, then reads back both the
 * statistics record and the list file to check the two effects together.
 */
#include "common/services/outgoing_calls.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/records/system_statistics.h"
#include "platform/clock.h"

namespace quorim {
namespace {

TEST(RecordOutgoingCall, CountsTheSessionAndListsIt) {
  char tmpl[] = "/tmp/quorim-outgoing-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = std::string(tmpl) + "/";
  TestClock clock({2026, 12, 19, 22, 15, 0});
  ScopedTestClock installed(&clock);
  // The starting values all differ, so a step added to the wrong field would show. callsTotal is
  // set to check that it stays as it was.
  ASSERT_TRUE(UpdateSystemStatistics(dir, [](SystemStatistics& s) {
    s.networkSessionsTotal = 41;
    s.networkSessionsToday = 3;
    s.activeMinutesTotal = 1000;
    s.activeMinutesToday = 10;
    s.callsTotal = 7;
  }));
  LogPlace place{dir, 2};
  ASSERT_TRUE(RecordOutgoingCall(place, "Hub System", "1:234/5"));
  rec::RecordFile file;
  SystemStatistics s;
  ASSERT_TRUE(LoadSystemStatistics(dir, file, s));
  EXPECT_EQ(s.networkSessionsTotal, 42);
  EXPECT_EQ(s.networkSessionsToday, 4);
  EXPECT_EQ(s.activeMinutesTotal, 1002);
  EXPECT_EQ(s.activeMinutesToday, 12);
  EXPECT_EQ(s.callsTotal, 7);
  std::ifstream in(dir + "NETCALLS.LST", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // The line must hold 42, the total after the update, and 22:15 from the test clock.
  EXPECT_EQ(got.str(), CallerLogLine("N", 42, "Hub System", "1:234/5", 2, "22:15", ""));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace quorim
