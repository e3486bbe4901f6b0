/*
 * Works out by hand how long a caller may stay and checks the code against it. ComputeLogonLimit
 * fills a SessionTime's allowance from the user record and the settings, and UpdateTimeLeft then
 * turns the current minute into minutes used and left. Times are minutes since midnight and dates
 * are yymmdd strings. The closing tests run the same sums through a ChannelContext. Tests that
 * read the time install a TestClock first and move it themselves, so nothing waits.
 */
#include "common/terminal/session_time.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

SessionTime Logon(int minute, int allowed) {
  SessionTime t;
  t.logonMinute = minute;
  t.minutesAllowed = allowed;
  t.callDate = "261219";
  return t;
}

TEST(SessionTimeTest, MinutesLeftAcrossMidnightOnTheTestClock) {
  // Logon at 23:50 is minute 1430, and 20 minutes later the clock reads minute 10. Plain
  // subtraction would give -1420, so a day of 1440 minutes has to be added to reach 20.
  TestClock clock({2026, 12, 19, 23, 50, 0, 0, 6, 352});
  ScopedTestClock scoped(&clock);
  SessionTime t = Logon(CurrentMinuteOfDay(), 30);
  EXPECT_EQ(t.logonMinute, 23 * 60 + 50);
  clock.AdvanceMs(20 * 60 * 1000);
  UpdateTimeLeft(t, CurrentMinuteOfDay(), {}, true, 0);
  EXPECT_EQ(t.minutesOn, 20);
  EXPECT_EQ(t.timeLeft, 10);
  // The adjustment counts on top of the allowance: 30 + 3 - 20 = 13, with the clock unmoved.
  t.timeAdjustment = 3;
  UpdateTimeLeft(t, CurrentMinuteOfDay(), {}, true, 0);
  EXPECT_EQ(t.timeLeft, 13);
}

TEST(SessionTimeTest, CreditsPerMinuteLimitTheTimeLeft) {
  struct Case {
    int rate;
    int32_t credits;
    bool user_on;
    int want;
  } cases[] = {
      {10, 50, true, 2},     // 50 - 30 spent buys 2 more minutes
      {10, 5, true, -1},     // used up: -1 ends the call
      {10, 30, true, -1},    // exactly spent
      {0, 5, true, 57},      // no charging
      {10, 5, false, 57},    // nobody logged on
      {500, 1000, true, 7},  // rate limited to 100: 300 spent, 700 buys 7
  };
  for (const Case& c : cases) {
    // Logon at minute 600 and a check at 603 make three minutes on. The time limit alone leaves
    // 57, so a smaller result comes from the credits.
    SessionTime t = Logon(600, 60);
    SessionTimeSettings cfg;
    cfg.creditsPerMinute = c.rate;
    UpdateTimeLeft(t, 603, cfg, c.user_on, c.credits);
    EXPECT_EQ(t.timeLeft, c.want) << c.rate << " " << c.credits;
  }
}

// decision: closed hours wrap past midnight (docs/DECISIONS.md).
TEST(SessionTimeTest, ClosedHoursIncludingAWindowAcrossMidnight) {
  // Both ends belong to the closed time: 300 is 05:00 and still closed, 301 is open. When from is
  // later than until the window wraps, so 23:30 and 02:00 are closed but noon is not. A window
  // starting at 00:00 closes nothing, as minute 60 shows.
  struct Case {
    const char* from;
    const char* until;
    int minute;
    bool closed;
  } cases[] = {
      {"01:00", "05:00", 180, true},  {"01:00", "05:00", 301, false},
      {"01:00", "05:00", 300, true},  {"01:00", "05:00", 59, false},
      {"23:00", "06:00", 23 * 60 + 30, true}, {"23:00", "06:00", 120, true},
      {"23:00", "06:00", 361, false}, {"23:00", "06:00", 12 * 60, false},
      {"00:00", "05:00", 60, false},  {"", "", 60, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InClosedHours(c.minute, c.from, c.until), c.closed)
        << c.from << "-" << c.until << " at " << c.minute;
  }
}

// Starting point of the limit tests: 60 minutes a day, 20 of them used today. Googletest builds a
// new fixture for each test, so a test may change rec_ and cfg_ without touching the next one.
class LogonLimitTest : public ::testing::Test {
 protected:
  LogonLimitTest() {
    rec_.securityLevel = 50;
    rec_.dailyTimeLimit = 60;
    rec_.minutesToday = 20;
    rec_.lastCallDate = "261219";
    cfg_.closedFrom = "01:00";
    cfg_.closedUntil = "05:00";
    cfg_.newUserSecurity = 10;
  }
  UserRecord rec_;
  SessionTimeSettings cfg_;
};

TEST_F(LogonLimitTest, DailyLimitLessMinutesUsedTodayAndTheEventCutOff) {
  SessionTime t = Logon(600, 0);
  LogonLimitResult r = ComputeLogonLimit(t, rec_, cfg_, false, false, "261219");
  EXPECT_EQ(r.outcome, LogonLimit::kAllowed);
  EXPECT_EQ(t.minutesAllowed, 40);
  EXPECT_FALSE(r.recordChanged);

  // A last call on another day resets the used minutes to 0, which alone would allow 60; the event
  // in 15 minutes then cuts that to 15. recordChanged reports that rec_ itself was altered.
  rec_.lastCallDate = "261218";
  t = Logon(600, 0);
  t.minutesToEvent = 15;
  r = ComputeLogonLimit(t, rec_, cfg_, false, false, "261219");
  EXPECT_EQ(t.minutesAllowed, 15);
  EXPECT_TRUE(r.cutByEvent);
  EXPECT_EQ(rec_.minutesToday, 0);
  EXPECT_TRUE(r.recordChanged);
}

TEST_F(LogonLimitTest, ClosedHoursAndExclusiveEventsSpareOnlyLocalSysops) {
  SessionTime t = Logon(180, 0);
  EXPECT_EQ(ComputeLogonLimit(t, rec_, cfg_, false, false, "261219").outcome, LogonLimit::kClosed);
  t = Logon(301, 0);
  EXPECT_EQ(ComputeLogonLimit(t, rec_, cfg_, false, false, "261219").outcome, LogonLimit::kAllowed);
  t = Logon(600, 0);
  EXPECT_EQ(ComputeLogonLimit(t, rec_, cfg_, false, true, "261219").outcome,
            LogonLimit::kExclusiveEvent);
  // A refused logon leaves the allowance at 0.
  EXPECT_EQ(t.minutesAllowed, 0);

  rec_.securityLevel = 255;
  t = Logon(180, 0);
  LogonLimitResult r = ComputeLogonLimit(t, rec_, cfg_, true, true, "261219");
  EXPECT_EQ(r.outcome, LogonLimit::kAllowed);
  EXPECT_EQ(r.effectiveLevel, 255);
  // Remotely, without remote sysop access, 255 works as 254 with every limit.
  r = ComputeLogonLimit(t, rec_, cfg_, false, false, "261219");
  EXPECT_EQ(r.outcome, LogonLimit::kClosed);
  EXPECT_EQ(r.effectiveLevel, 254);
  cfg_.remoteSysopLevel = 1;
  r = ComputeLogonLimit(t, rec_, cfg_, false, false, "261219");
  EXPECT_EQ(r.outcome, LogonLimit::kAllowed);
  EXPECT_EQ(r.effectiveLevel, 255);
}

// decision: expiry century window (docs/DECISIONS.md).
TEST_F(LogonLimitTest, ExpiredAccountDropsToNewUserSecurityAndTwoMinutes) {
  // Expired the day before today. The demotion is written into rec_ itself, which is why
  // recordChanged must be set.
  rec_.expiryDate = "261218";
  SessionTime t = Logon(600, 0);
  LogonLimitResult r = ComputeLogonLimit(t, rec_, cfg_, false, false, "261219");
  EXPECT_TRUE(r.expired);
  EXPECT_TRUE(r.recordChanged);
  EXPECT_EQ(t.minutesAllowed, 2);
  EXPECT_EQ(rec_.securityLevel, 10);
  EXPECT_EQ(rec_.dailyTimeLimit, 2);

  // The expiry day itself still counts as valid. Two-digit years are not compared as plain text:
  // 991231 lies before 000101, so that account has expired, and the reverse pair has not.
  struct Case {
    const char* expiry;
    const char* today;
    bool expired;
  } cases[] = {{"261219", "261219", false}, {"270101", "261219", false},
               {"991231", "000101", true},  {"000101", "991231", false},
               {"", "261219", false},       {"NEVER ", "261219", false}};
  for (const Case& c : cases) EXPECT_EQ(AccountExpired(c.expiry, c.today), c.expired) << c.expiry;
}

TEST(SessionTimeTest, UserSettingsReachTheContext) {
  ChannelContext ctx;
  UserRecord& rec = ctx.currentUser;
  rec.securityLevel = 255;
  rec.emulation = kEmulationRip;
  rec.pageLength = 20;
  rec.birthYear = 1990;
  rec.birthMonth = 12;
  rec.birthDay = 19;
  rec.baseColorCode = 1;
  rec.promptColorCode = 2;
  rec.inputColorCode = 11;
  ctx.localMode = 1;
  // Today is the caller's birthday, so 2026 - 1990 gives the full 36; with the birth day moved to
  // the 20th below, the same date gives 35.
  LocalTime today{2026, 12, 19, 12, 0, 0, 0, 6, 352};
  ApplyUserSettings(ctx, today);
  EXPECT_EQ(ctx.callerAge, 36);
  EXPECT_EQ(rec.securityLevel, 255);
  EXPECT_EQ(ctx.emulation, kEmulationAnsiEnhanced);
  EXPECT_EQ(ctx.linesPerPage, 20);
  EXPECT_EQ(ctx.screenRows, 24);
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x03
  // escape.
  EXPECT_EQ(ctx.inputColor, "\x03" "B");
  EXPECT_EQ(ctx.brightColors[4], "\x03`");
  EXPECT_EQ(ctx.boldOn, "\x1b[1m");

  rec.emulation = kEmulationAscii;
  rec.birthDay = 20;
  // Off the local console level 255 is lowered to 254 in the record. The colour strings filled by
  // the first call must also be emptied for a plain-text caller, not left over.
  ctx.localMode = 0;
  ApplyUserSettings(ctx, today);
  EXPECT_EQ(ctx.callerAge, 35);
  EXPECT_EQ(rec.securityLevel, 254);
  EXPECT_TRUE(ctx.baseColor.empty());
  EXPECT_TRUE(ctx.boldOn.empty());
}

TEST(SessionTimeTest, ContextTimeFieldsAndTheLogonLimit) {
  TestClock clock({2026, 12, 19, 23, 50, 0, 0, 6, 352});
  ScopedTestClock scoped(&clock);
  ChannelContext ctx;
  ctx.userNumber = 3;
  // The narrowing is harmless, as a minute of the day is at most 1439.
  ctx.logonMinute = static_cast<int16_t>(CurrentMinuteOfDay());
  ctx.callDate = "261219";
  ctx.currentUser.securityLevel = 20;
  ctx.currentUser.dailyTimeLimit = 30;
  ctx.currentUser.lastCallDate = "261219";
  LogonLimitResult r = SetSessionTimeLimit(ctx, false, "261219");
  EXPECT_EQ(r.outcome, LogonLimit::kAllowed);
  EXPECT_EQ(ctx.minutesAllowed, 30);
  EXPECT_EQ(ctx.timeLeft, 30);
  clock.AdvanceMs(20 * 60 * 1000);
  UpdateContextTimeLeft(ctx, CurrentMinuteOfDay());
  EXPECT_EQ(ctx.minutesOn, 20);
  EXPECT_EQ(ctx.timeLeft, 10);
}

}  // namespace
}  // namespace quorim
