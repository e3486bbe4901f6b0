/*
 * Checks the chart and speed builders on hand-made counts, then the whole screen as a caller
 * receives it. The builder tests need no session. The screen tests use the account fixture: they
 * put counters into its data directory, call the screen function or run a script, and compare the
 * text sent with exact lines. Expected strings spell out every blank, so a changed column width or
 * gap fails here.
 */
#include "node/system_statistics_screen.h"

#include <gtest/gtest.h>

#include "common/records/connect_speed_counts.h"
#include "common/records/system_statistics.h"
#include <fstream>

#include "node/account_settings_fixture.h"
#include "node/caller_menus.h"
#include "node/script_interpreter.h"
#include "platform/files.h"

namespace quorim::node {
namespace {

TEST(UsageChartTest, SharesAgainstTheLevelsAreExact) {
  struct Case {
    int32_t hour, rest;  // hour 0's count and the other hours' together
    char top;            // the 12.5 % row
    char bottom;         // the 2.5 % row
  };
  // 113 of 1000 is 11.3 %, just inside the half block of the top row, while 1125 of 10000 is
  // exactly 11.25 %, which must stay blank because that comparison is strict. 2 of 100 lies
  // between 1.25 and 2.5 %, so the bottom row shows the half mark.
  for (const Case& c : {Case{125, 875, '*', '*'}, Case{113, 887, '.', '*'}, Case{1125, 8875, ' ', '*'},
                        Case{0, 10, ' ', ' '}, Case{2, 98, ' ', '.'},
                        Case{-5, 105, ' ', ' '}}) {  // a damaged count shows nothing
    HourlyCounts counts{};
    counts[0] = c.hour;
    counts[5] = c.rest;
    const auto rows = UsageChartRows(counts, true);
    EXPECT_EQ(rows[0][0], c.top) << c.hour << "/" << c.hour + c.rest;
    EXPECT_EQ(rows[4][0], c.bottom) << c.hour << "/" << c.hour + c.rest;
    EXPECT_EQ(rows[0].size(), 24u);
  }
  // One use in hour 23 is the whole total, so the last column fills even the top row; this pins
  // the hour order and the block character.
  HourlyCounts one{};
  one[23] = 1;
  EXPECT_EQ(UsageChartRows(one, false)[0], std::string(23, ' ') + "\xDB");
  EXPECT_EQ(UsageChartRows(HourlyCounts{}, false)[2], std::string(24, ' '));
}

TEST(SpeedLinesTest, SharesFromTheFastestClassDown) {
  EXPECT_TRUE(SpeedShareLines(ConnectSpeedCounts{}, true).empty());
  ConnectSpeedCounts only2400{};
  // Index 2 is class 3, labelled 2400. As the only class in use it gets 100% and the full bar of
  // 25.
  only2400[2] = 17;
  EXPECT_EQ(SpeedShareLines(only2400, false),
            std::vector<std::string>{"     2400:100% " + std::string(25, '\xDC')});
  ConnectSpeedCounts mixed{};
  mixed[0] = 2;   // other speeds: in the total, never listed
  mixed[7] = 1;   // 28800 and up
  mixed[3] = 1;   // 9600
  mixed[1] = -4;  // a damaged count is no connect
  // The total is 2 + 1 + 1 = 4, without the negative count, so each listed class has 25% and a bar
  // of 6, from 6.25 rounded.
  EXPECT_EQ(SpeedShareLines(mixed, true),
            (std::vector<std::string>{"    28800: 25% " + std::string(6, 'o'),
                                      "     9600: 25% " + std::string(6, 'o')}));
}

class StatisticsScreenTest : public AccountFixture {
 protected:
  StatisticsScreenTest() {
    // Emulation 0 selects the plain-text marks, which is why the screen tests expect "*" and "o"
    // instead of block characters.
    ctx_.emulation = 0;
    ctx_.mainConfig.systemName = "Test Board";
  }
  std::vector<std::string> Lines() { return SplitLines(Sent()); }
  // Returns the first line that begins with start, or nullptr. The pointer refers into lines, so
  // that vector must outlive it.
  static const std::string* Find(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& l : lines) {
      if (l.rfind(start, 0) == 0) return &l;
    }
    return nullptr;
  }
};

TEST_F(StatisticsScreenTest, NewSystemGetsZeroHoursAndBlankChart) {
  ShowSystemStatistics(session());
  std::string hours;
  ASSERT_TRUE(ReadFile(ctx_.dataDir + "hours.dat", hours));
  // 24 counters of four bytes each, all zero: showing the screen creates the file but counts no
  // use.
  EXPECT_EQ(hours, std::string(96, '\0'));
  const auto lines = Lines();
  const std::string* version = Find(lines, "Quorim              Version 2.00 ");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(*version, "Quorim              Version 2.00     " + std::string(24, ' '));
  const std::string* channel = Find(lines, "Channel  1 12-19-2026 12:00:00   ");
  ASSERT_NE(channel, nullptr);
  const std::string* head = Find(lines, "Statistics         Total    Today");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(*head, "Statistics         Total    Today    " + std::string(24, ' '));
  const std::string* duty = Find(lines, "Duty Cycle %");
  ASSERT_NE(duty, nullptr);
  EXPECT_EQ(*duty, "Duty Cycle %           0        0");
  const std::string* calls = Find(lines, "Calls ");
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(*calls, "Calls                  0        0    M  3  6  9  N  3  6  9  ");
  EXPECT_NE(Find(lines, "Test Board has been online 0 days."), nullptr);
}

TEST_F(StatisticsScreenTest, SpeedLineStandsBesidePostsAndTheCountersShow) {
  ASSERT_TRUE(CountConnectSpeed(ctx_.dataDir, 2400));
  ASSERT_TRUE(CountConnectSpeed(ctx_.dataDir, 2400));
  ASSERT_TRUE(UpdateSystemStatistics(ctx_.dataDir, [](SystemStatistics& st) {
    st.postsTotal = 42;
    st.postsToday = 3;
    // 1 active of 4 minutes in all gives the 25 expected below; today's minutes stay 0 and 0,
    // which must give 0 and not a division by zero.
    st.activeMinutesTotal = 1;
    st.idleMinutesTotal = 3;
    st.daysOnline = 12;
  }));
  ASSERT_TRUE(AddHourlyUsage(ctx_.dataDir, 1, 0, 30));  // hour 0: all the use
  session().alreadyConnected = true;
  ShowSystemStatistics(session());
  const auto lines = Lines();
  const std::string* posts = Find(lines, "Posts");
  ASSERT_NE(posts, nullptr);
  EXPECT_EQ(*posts, "Posts                 42        3     2400:100% " + std::string(25, 'o'));
  const std::string* emails = Find(lines, "Emails");
  ASSERT_NE(emails, nullptr);
  // Only one speed class was counted, so its line is used up beside Posts and this row ends after
  // its numbers.
  EXPECT_EQ(*emails, "Emails                 0        0");
  EXPECT_EQ(*Find(lines, "Duty Cycle %"), "Duty Cycle %          25        0");
  EXPECT_EQ(Find(lines, "Test Board has been online"), nullptr) << "/AC shows no days";
  const std::string* version = Find(lines, "Quorim");
  ASSERT_NE(version, nullptr);
  // Column 33 is where the chart text begins: four blanks, then hour 0 with its full mark in the
  // top row.
  EXPECT_EQ(version->substr(33), "    *" + std::string(23, ' '));
}

TEST_F(StatisticsScreenTest, SysinfoStatementShowsTheScreen) {
  ctx_.scriptDir = inst_.script.string() + "/";
  // The temporary stream is destroyed at the end of this statement, which writes the script out
  // before RunScript reads it.
  std::ofstream(inst_.script / "T1.T", std::ios::binary) << "SYSINFO\n";
  ScriptSeams seams;
  ScriptInterpreter interp(session(), seams);
  CallerMenus menus(session(), interp);
  interp.RunScript("T1");
  const std::string seen = Sent();
  EXPECT_NE(seen.find("Statistics         Total    Today"), std::string::npos);
  EXPECT_EQ(seen.find("not available"), std::string::npos);
}

}  // namespace
}  // namespace quorim::node
