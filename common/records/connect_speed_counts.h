// ConnectSpeedCounts: CONNECT.DAT in the data directory, 8 records of one
// signed 32-bit little-endian count each, the connects of one speed class.
// The waiting node counts each connect; the panel and the statistics
// screen show the shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace quorim {

inline constexpr char kConnectSpeedFile[] = "CONNECT.DAT";
inline constexpr int kConnectSpeedClasses = 8;

using ConnectSpeedCounts = std::array<int32_t, kConnectSpeedClasses>;  // class 1 first

// The class (1..8) of a connect at speed bit/s: 2 for 1200, 3 for 2400,
// 4..8 for 9600, 14400, 19200, 24000 and 28800 and up, 1 for the rest.
int ConnectSpeedClass(int32_t speed);

// Reads the counts from dir (ending in "/"). A missing or short file reads
// its absent records as 0 (and is not an error).
IoStatus ReadConnectSpeedCounts(const std::string& dir, ConnectSpeedCounts& out);

// Adds one connect at speed to its class, under a lock on the whole file
// (every channel counts). An empty file is first filled with 8 zero records
// and a 20-byte file (5 records) gets records 6 to 8; the file is made
// when missing.
IoStatus CountConnectSpeed(const std::string& dir, int32_t speed);

}  // namespace quorim
