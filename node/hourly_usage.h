// HourlyUsage: hours.dat in the data directory, 24 records of one signed
// 32-bit little-endian count each; record r counts the caller minutes used
// during clock hour r - 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace quorim::node {

inline constexpr char kHourlyUsageFile[] = "hours.dat";
using HourlyCounts = std::array<int32_t, 24>;  // [0] is record 1

// Spreads minutesOn over the hours from logonHour (1..24, clock hour + 1)
// and logonMinuteOfHour (0..59): the first hour gets what is left of it, each
// later hour up to 60, hour 24 wraps to hour 1. A count never wraps past
// INT32_MAX. Out-of-range starts are clamped.
void SpreadMinutes(HourlyCounts& counts, int logonHour, int logonMinuteOfHour, int64_t minutesOn);

// Adds a call to hours.dat in dataDir under an exclusive file lock (a new or
// short file is filled with zero records first).
IoStatus AddHourlyUsage(const std::string& dataDir, int logonHour, int logonMinuteOfHour,
                        int64_t minutesOn);

// Reads hours.dat (missing records count 0).
IoStatus ReadHourlyUsage(const std::string& dataDir, HourlyCounts& out);

}  // namespace quorim::node
