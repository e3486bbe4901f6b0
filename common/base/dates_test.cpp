/*
 * Checks the day arithmetic, the text forms and the stamp order of the date helpers against
 * literal answers. Helpers that take a value run over small tables, and a failing row prints its
 * input. Helpers that ask for the current time run under an installed test clock which the test
 * moves by hand, so midnight is crossed at a chosen moment.
 */
#include "common/base/dates.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

// The wrap adds one day: from 86390 to 10 is 86400 - 86390 + 10 = 20 seconds, and from minute 1435
// to 5 is 10 minutes. Equal values give 0, not a full day.
TEST(GetElapsed, WrapsOnceAtMidnight) {
  struct Case {
    int32_t now, start, want;
  } seconds[] = {{100, 40, 60}, {10, 86390, 20}, {0, 0, 0}, {86399, 0, 86399}, {0, 86399, 1}};
  for (auto c : seconds) EXPECT_EQ(GetElapsedSeconds(c.now, c.start), c.want) << c.now << " " << c.start;
  struct Case minutes[] = {{600, 540, 60}, {5, 1435, 10}, {1439, 1439, 0}};
  for (auto c : minutes) EXPECT_EQ(GetElapsedMinutes(c.now, c.start), c.want) << c.now << " " << c.start;
}

// "12" is short enough that its first two and last two characters are the same, hence 12 x 60 + 12
// = 732. "24:00" stays 1440: parsing does not wrap, formatting does.
TEST(TimeOfDay, ParsesAndFormatsHhMm) {
  struct Case {
    const char* text;
    int16_t want;
  } cases[] = {{"09:30", 570}, {"9:30", 570}, {"23:59", 1439}, {"00:00", 0},
               {"", 0},        {"12", 732},   {"ab:cd", 0},    {"24:00", 1440}};
  for (auto c : cases) EXPECT_EQ(ParseTimeOfDay(c.text), c.want) << c.text;
  EXPECT_EQ(FormatTimeOfDay(570), "09:30");
  EXPECT_EQ(FormatTimeOfDay(1440 + 5), "00:05");
  EXPECT_EQ(FormatTimeOfDay(-1), "23:59");
  EXPECT_EQ(FormatTimeOfDay(LocalTime{2026, 1, 2, 7, 5, 59}), "07:05");
}

TEST(UnixTime, LocalSecondsAcrossLeapYears) {
  struct Case {
    LocalTime t;
    int64_t want;
    const char* weekday;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0, "Thu"},
      {{1970, 1, 2, 0, 0, 0}, 86400, "Fri"},
      {{2000, 2, 29, 12, 0, 0}, 951825600, "Tue"},     // 2000 is a leap year
      {{2000, 3, 1, 0, 0, 0}, 951868800, "Wed"},
      {{2024, 2, 29, 23, 59, 59}, 1709251199, "Thu"},
      {{2038, 1, 19, 3, 14, 8}, 2147483648LL, "Tue"},  // past the 32-bit edge
      {{2100, 2, 28, 0, 0, 0}, 4107456000LL, "Sun"},
      {{2100, 3, 1, 0, 0, 0}, 4107542400LL, "Mon"},    // 2100 is not a leap year
      {{2026, 12, 19, 12, 0, 0, 499}, 1797681600, "Sat"},
      {{2026, 12, 19, 12, 0, 0, 500}, 1797681601, "Sat"},  // rounded to the second
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnixTimeOf(c.t), c.want) << c.t.year << "-" << c.t.month << "-" << c.t.day;
    EXPECT_EQ(WeekdayNameOf(c.want), c.weekday) << c.want;
  }
  // One second before 1970 lies in day -1, so the division must round down and the remainder must
  // come out as 6, not -1, to index "Wed".
  EXPECT_EQ(WeekdayNameOf(-1), "Wed");
}

TEST(UnixTime, TodaysRoutinesReadTheClock) {
  TestClock clock({2000, 2, 29, 23, 59, 50}, 120);  // local time two hours ahead of UTC
  ScopedTestClock installed(&clock);
  // Ten seconds short of 951868800, the local midnight that starts March 1; the clock's offset of
  // 120 minutes must not shift it.
  EXPECT_EQ(GetUnixTime(), 951868790);  // local seconds, no time zone
  EXPECT_EQ(GetWeekdayName(), "Tue");
  EXPECT_EQ(GetLongDate(), "Tue Feb 29, 2000");
  EXPECT_EQ(GetDateStamp(), "000229");
  EXPECT_EQ(SecondOfDay(), 86390);
  EXPECT_EQ(MinuteOfDay(), 1439);
  // Ten seconds reach midnight exactly, and the leap day is followed by March 1.
  clock.AdvanceMs(10000);
  EXPECT_EQ(GetLongDate(), "Wed Mar 01, 2000");
  EXPECT_EQ(GetDateStamp(), "000301");
  EXPECT_EQ(SecondOfDay(), 0);
}

TEST(DateStamp, ReadsBackAndComparesAcrossTheCentury) {
  EXPECT_EQ(DateStampOf(LocalTime{1990, 1, 1}), "900101");
  EXPECT_EQ(DateStampOf(LocalTime{2005, 11, 9}), "051109");
  struct Case {
    const char* stamp;
    bool valid;
    int year;
  } cases[] = {{"900101", true, 1990}, {"000229", true, 2000}, {"790101", true, 2079},
               {"800101", true, 1980}, {"010229", false, 0},   {"991301", false, 0},
               {"99123", false, 0},    {"9912311", false, 0},  {"99-231", false, 0},
               {"990100", false, 0},   {"", false, 0}};
  for (auto c : cases) {
    auto d = ParseDateStamp(c.stamp);
    EXPECT_EQ(d.has_value(), c.valid) << c.stamp;
    // A rejected stamp holds no value, so the year is read just for the valid rows.
    if (d) {
      EXPECT_EQ(d->year, c.year) << c.stamp;
    }
  }
  EXPECT_LT(CompareDateStamps("991231", "000101"), 0);
  // 2026 comes after 1990 although "26" sorts before "90" as text.
  EXPECT_GT(CompareDateStamps("260101", "900101"), 0);
  EXPECT_EQ(CompareDateStamps("260101", "260101"), 0);
  EXPECT_LT(CompareDateStamps("", "900101"), 0);
  // February 29, 2000 lies between the two dates.
  EXPECT_EQ(*DateStampDayNumber("000301") - *DateStampDayNumber("000228"), 2);
  // The 25 extra days are the leap days of 1972 to 2068, with 2000 among them.
  EXPECT_EQ(*DateStampDayNumber("700101"), 365 * 100 + 25);  // 2070, not 1970
}

}  // namespace
}  // namespace quorim
