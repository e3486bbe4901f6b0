// Dates and times of day as the system stores and shows them: "yymmdd"
// stamps, "HH:MM" texts, minutes and seconds of the day that wrap once at
// midnight, and local Unix seconds. "Now" always comes from Clock().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace quorim {

// now - start, or 86400 - start + now when now is smaller (the interval
// crossed midnight once). Both are seconds of the day.
int32_t GetElapsedSeconds(int32_t now, int32_t start);
// The same for minutes of the day (1440 a day).
int32_t GetElapsedMinutes(int32_t now, int32_t start);

// "HH:MM": the number read from the first two characters x 60 plus the
// number read from the last two ("09:30" -> 570, "9:30" -> 570, "" -> 0).
int16_t ParseTimeOfDay(std::string_view text);
// "HH:MM" of a minute of the day (wrapped into 0..1439).
std::string FormatTimeOfDay(int minute_of_day);
// "HH:MM" of a local time.
std::string FormatTimeOfDay(const LocalTime& t);

// Seconds since 1970-01-01 00:00 of the given local civil time, as if local
// time were UTC (no time zone), milliseconds rounded to the nearest second.
// 64-bit; narrow only where a file format keeps 32 bits.
int64_t UnixTimeOf(const LocalTime& t);
// UnixTimeOf(Clock().NowLocal()).
int64_t GetUnixTime();

// The weekday of a local Unix time: "Thu", "Fri", "Sat", "Sun", "Mon",
// "Tue", "Wed" indexed by (unix_time \ 86400) MOD 7 (so day 0 is "Thu").
std::string WeekdayNameOf(int64_t unix_time);
std::string GetWeekdayName();  // today's

// "Www Mmm dd, yyyy" ("Sat Dec 19, 2026").
std::string LongDateOf(const LocalTime& t);
std::string GetLongDate();  // today's

// "yymmdd" of a date.
std::string DateStampOf(const LocalTime& t);
std::string GetDateStamp();  // today's

// A "yymmdd" stamp read back. Two-digit years 80..99 are 1980..1999,
// 00..79 are 2000..2079 (the stamps the system writes start in 1990).
// nullopt unless the text is six digits naming a real date.
struct CivilDate {
  int year = 0, month = 0, day = 0;
};
std::optional<CivilDate> ParseDateStamp(std::string_view stamp);

// Compares two stamps by the dates they name (so "991231" < "000101"):
// < 0, 0 or > 0. A stamp that is no date sorts before every date; two of
// them compare as text.
int CompareDateStamps(std::string_view a, std::string_view b);

// Days from 1970-01-01 to a stamp's date (nullopt for no date), so callers
// can count the days between two stamps.
std::optional<int64_t> DateStampDayNumber(std::string_view stamp);

// Minute of the day (0..1439) and second of the day (0..86399) of now.
int MinuteOfDay();
int SecondOfDay();

}  // namespace quorim
