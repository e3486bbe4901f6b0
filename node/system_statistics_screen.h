// The statistics screen a caller gets from SYSINFO and the sysop from the
// panel's I key: the hourly usage chart from hours.dat, the totals and
// today's counts with the duty cycle, the shares of the connect speeds from
// CONNECT.DAT, the days on line and the networks. Everything goes through
// the caller output, so it reaches the caller and the console.
#pragma once

#include <array>
#include <string>

#include "common/records/connect_speed_counts.h"
#include "node/caller_session.h"
#include "node/hourly_usage.h"

namespace quorim::node {

// The five chart rows (levels 12.5, 10, 7.5, 5 and 2.5 per cent of all
// use), 24 characters each, hour 0 first: a full block where the hour's
// share reaches the level, a half block where it is above the level less
// 1.25, else a blank ("*" and "." for plain-text callers). The shares are
// compared exactly: 12.5 % fills the top row, 11.25 % leaves it blank.
std::array<std::string, 5> UsageChartRows(const HourlyCounts& counts, bool ascii);

// The speed lines beside the statistics rows, from the fastest class down
// to class 2 (class 1 counts in the total but is never listed), each
// without colours: the class label, the share ("100% ", whole per cent) and
// a bar of 25ths of all connects.
std::vector<std::string> SpeedShareLines(const ConnectSpeedCounts& counts, bool ascii,
                                         const std::string& labelColor = {},
                                         const std::string& shareColor = {},
                                         const std::string& endColor = {});

// The statistics screen to the caller (hours.dat made with 24 zero
// counters when it is empty).
void ShowSystemStatistics(CallerSession& s);

}  // namespace quorim::node
