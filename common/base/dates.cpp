/*
 * Converts between clock readings, day numbers and the short texts used for dates and times.
 * Calendar work goes through a count of days since 1970-01-01, from which weekdays, Unix times and
 * the order of date stamps are derived. The clock's local time is used as it stands, with no time
 * zone applied, so the Unix times here count local seconds. Functions ending in Of take their time
 * as an argument; their Get counterparts read the clock.
 */
#include "common/base/dates.h"

#include <cstdio>

#include "common/base/numbers.h"

namespace quorim {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int64_t y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Keeps the last two digits, so 2026 gives "26"; a negative value wraps, -1 giving "99".
std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
  return buf;
}

}  // namespace

// A now below start is taken as one passage of midnight: start 86390 and now 10 give 20 seconds.
// Spans of a day or more cannot be told apart.
int32_t GetElapsedSeconds(int32_t now, int32_t start) {
  return now < start ? 86400 - start + now : now - start;
}

int32_t GetElapsedMinutes(int32_t now, int32_t start) {
  return now < start ? 1440 - start + now : now - start;
}

int16_t ParseTimeOfDay(std::string_view text) {
  std::string_view hours = text.substr(0, std::min<size_t>(2, text.size()));
  std::string_view minutes = text.size() >= 2 ? text.substr(text.size() - 2) : text;
  int32_t v = ParseLeadingInteger(hours) * 60 + ParseLeadingInteger(minutes);
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return static_cast<int16_t>(v);
}

std::string FormatTimeOfDay(int minute_of_day) {
  // Wraps in both directions, so -1 becomes 1439, shown as 23:59.
  int m = ((minute_of_day % 1440) + 1440) % 1440;
  return TwoDigits(m / 60) + ":" + TwoDigits(m % 60);
}

std::string FormatTimeOfDay(const LocalTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

int64_t UnixTimeOf(const LocalTime& t) {
  int64_t secs = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
                 t.second;
  return secs + (t.millis >= 500 ? 1 : 0);
}

int64_t GetUnixTime() { return UnixTimeOf(Clock().NowLocal()); }

std::string WeekdayNameOf(int64_t unix_time) {
  static const char* const kNames[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  // Rounds down before 1970 as well: second -1 is day -1, a Wednesday, where plain division would
  // give day 0, the Thursday.
  int64_t days = unix_time >= 0 ? unix_time / 86400 : (unix_time - 86399) / 86400;
  return kNames[((days % 7) + 7) % 7];
}

std::string GetWeekdayName() { return WeekdayNameOf(GetUnixTime()); }

std::string LongDateOf(const LocalTime& t) {
  LocalTime midday = t;
  // Midday keeps the rounding in UnixTimeOf from changing the weekday: 23:59:59.500 would
  // otherwise round into the next day.
  midday.hour = 12;
  midday.minute = midday.second = midday.millis = 0;
  int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  return WeekdayNameOf(UnixTimeOf(midday)) + " " + kMonths[month - 1] + " " + TwoDigits(t.day) +
         ", " + std::to_string(t.year);
}

std::string GetLongDate() { return LongDateOf(Clock().NowLocal()); }

std::string DateStampOf(const LocalTime& t) {
  return TwoDigits(t.year) + TwoDigits(t.month) + TwoDigits(t.day);
}

std::string GetDateStamp() { return DateStampOf(Clock().NowLocal()); }

std::optional<CivilDate> ParseDateStamp(std::string_view stamp) {
  if (stamp.size() != 6) return std::nullopt;
  for (char c : stamp) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  auto two = [&](size_t at) { return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0'); };
  CivilDate d;
  int yy = two(0);
  // Two-digit years cover 1980 to 2079: "80" is 1980 and "79" is 2079.
  d.year = yy >= 80 ? 1900 + yy : 2000 + yy;
  d.month = two(2);
  d.day = two(4);
  // The month is tested first, so DaysInMonth is called with a valid one only. "000229" passes as
  // 2000 is a leap year, while "010229" is refused.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

std::optional<int64_t> DateStampDayNumber(std::string_view stamp) {
  auto d = ParseDateStamp(stamp);
  if (!d) return std::nullopt;
  return DaysFromCivil(d->year, d->month, d->day);
}

// Compares by day number, so "991231" comes before "000101", which plain text order would reverse.
// A valid stamp ranks above an invalid one, and two invalid stamps are compared as text.
int CompareDateStamps(std::string_view a, std::string_view b) {
  auto da = DateStampDayNumber(a);
  auto db = DateStampDayNumber(b);
  if (da && db) return *da < *db ? -1 : (*da > *db ? 1 : 0);
  if (da) return 1;
  if (db) return -1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int MinuteOfDay() {
  LocalTime t = Clock().NowLocal();
  return t.hour * 60 + t.minute;
}

int SecondOfDay() {
  LocalTime t = Clock().NowLocal();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace quorim
