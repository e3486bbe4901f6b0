// SystemStatistics: record 1 of STATTLBO.DAT in the data directory, 76 bytes
// of i32 counters in pairs of total and today. Updates are read-modify-write
// of record 1 by whichever program counts something.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kSystemStatisticsFile[] = "STATTLBO.DAT";
inline constexpr size_t kSystemStatisticsSize = 76;

struct SystemStatistics {
  int32_t callsTotal = 0;              // 0
  int32_t callsToday = 0;              // 4
  int32_t networkSessionsTotal = 0;    // 8
  int32_t networkSessionsToday = 0;    // 12
  int32_t activeMinutesTotal = 0;      // 16
  int32_t activeMinutesToday = 0;      // 20
  int32_t idleMinutesTotal = 0;        // 24
  int32_t idleMinutesToday = 0;        // 28
  // 32: 8 bytes not used
  int32_t daysOnline = 0;              // 40
  int32_t downloadsTotal = 0;          // 44
  int32_t downloadsToday = 0;          // 48
  int32_t uploadsTotal = 0;            // 52
  int32_t uploadsToday = 0;            // 56
  int32_t postsTotal = 0;              // 60
  int32_t postsToday = 0;              // 64
  int32_t emailsTotal = 0;             // 68
  int32_t emailsToday = 0;             // 72

  static const rec::Layout<SystemStatistics>& Layout();
};

// Opens STATTLBO.DAT in dataDir read/write (created when missing), writes a
// zero record 1 when the file is empty, and reads record 1 into out. The file
// stays open in file for the caller's update.
IoStatus LoadSystemStatistics(const std::string& dataDir, rec::RecordFile& file,
                              SystemStatistics& out);

// Reads record 1 afresh, lets change alter it, writes it back; out (when
// given) gets the new values. The whole file is locked against every other
// updater (any process) from the read to the write. Not reentrant: change
// must not update the statistics itself.
IoStatus UpdateSystemStatistics(const std::string& dataDir,
                                const std::function<void(SystemStatistics&)>& change,
                                SystemStatistics* out = nullptr);

}  // namespace quorim
