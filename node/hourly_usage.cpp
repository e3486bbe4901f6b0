/*
 * Keeps per-hour minute totals in a 96-byte file and adds calls to them. Adding is one
 * read-modify-write under a file lock: open, lock, read, decode, spread, encode, and write the
 * whole table back. Reading goes through the same decoder, so a short file means the same to both
 * paths.
 */
#include "node/hourly_usage.h"

#include <algorithm>
#include <limits>

#include "common/base/file_util.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

// A record counts only when its four bytes are present: got = 10 fills records 1 and 2, and the
// two leftover bytes are ignored.
void Decode(const uint8_t* bytes, size_t got, HourlyCounts& out) {
  out.fill(0);
  for (size_t r = 0; r < 24 && (r + 1) * 4 <= got; ++r) {
    const uint8_t* p = bytes + r * 4;
    out[r] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 |
                                  static_cast<uint32_t>(p[3]) << 24);
  }
}

std::string FilePath(const std::string& dataDir) {
  return ResolvePath(JoinPath(dataDir, kHourlyUsageFile));
}

}  // namespace

// Hour 23, minute 15 and 120 minutes put 45 in record 23, 60 in record 24 and 15 in record 1. The
// clamp leaves at least one minute of room, so each pass makes progress and the loop ends.
void SpreadMinutes(HourlyCounts& counts, int logonHour, int logonMinuteOfHour, int64_t minutesOn) {
  int r = std::clamp(logonHour, 1, 24);
  int64_t room = 60 - std::clamp(logonMinuteOfHour, 0, 59);
  int64_t left = std::max<int64_t>(minutesOn, 0);
  while (left > 0) {
    const int64_t add = std::min(room, left);
    // Summed in 64 bits, so the cap below is applied before anything can overflow.
    int64_t sum = static_cast<int64_t>(counts[static_cast<size_t>(r - 1)]) + add;
    counts[static_cast<size_t>(r - 1)] =
        static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
    left -= add;
    room = 60;
    r = r == 24 ? 1 : r + 1;
  }
}

IoStatus ReadHourlyUsage(const std::string& dataDir, HourlyCounts& out) {
  out.fill(0);
  const std::string path = FilePath(dataDir);
  File f;
  if (IoStatus s = OpenShared(path, Access::kRead, Create::kNo, f); !s) {
    return s.error == ENOENT ? IoStatus::Ok() : s;
  }
  uint8_t bytes[96] = {};
  size_t got = 0;
  if (IoStatus s = ReadAt(f.fd(), 0, bytes, got, path); !s) return s;
  Decode(bytes, got, out);
  return IoStatus::Ok();
}

IoStatus AddHourlyUsage(const std::string& dataDir, int logonHour, int logonMinuteOfHour,
                        int64_t minutesOn) {
  const std::string path = FilePath(dataDir);
  File f;
  if (IoStatus s = OpenShared(path, Access::kReadWrite, Create::kIfMissing, f); !s) return s;
  // Lock before reading: two writers starting from the same old totals would lose one call.
  if (IoStatus s = WholeFileLock::LockDescriptor(f.fd(), path); !s) return s;
  uint8_t bytes[96] = {};
  size_t got = 0;
  if (IoStatus s = ReadAt(f.fd(), 0, bytes, got, path); !s) return s;
  HourlyCounts counts;
  Decode(bytes, got, counts);
  SpreadMinutes(counts, logonHour, logonMinuteOfHour, minutesOn);
  for (size_t r = 0; r < 24; ++r) {
    const uint32_t v = static_cast<uint32_t>(counts[r]);
    for (int b = 0; b < 4; ++b) bytes[r * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
  }
  return WriteAt(f.fd(), 0, bytes, path);  // the lock goes with the descriptor
}

}  // namespace quorim::node
