/*
 * Tallies connects by speed class in a file with one 4-byte counter per class. CountConnectSpeed
 * turns the speed into a class and raises that record under a whole-file lock;
 * ReadConnectSpeedCounts takes no lock and puts class k at index k - 1.
 */
#include "common/records/connect_speed_counts.h"

#include <algorithm>
#include <cerrno>

#include "common/records/shared_file.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

namespace {
constexpr size_t kCountSize = 4;
}

int ConnectSpeedClass(int32_t speed) {
  // These two exact matches must come before the range tests, since both speeds are below 9600 and
  // would fall into class 1, as 4800 does.
  if (speed == 1200) return 2;
  if (speed == 2400) return 3;
  if (speed < 9600) return 1;
  if (speed < 14400) return 4;
  if (speed < 19200) return 5;
  if (speed < 24000) return 6;
  if (speed < 28800) return 7;
  return 8;
}

IoStatus ReadConnectSpeedCounts(const std::string& dir, ConnectSpeedCounts& out) {
  out.fill(0);
  rec::RecordFile f;
  IoStatus s = OpenSharedRecords(dir, kConnectSpeedFile, kCountSize, f, Access::kRead, Create::kNo);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  // The cap keeps a file with more than eight records from writing past the array.
  const int64_t n = std::min<int64_t>(f.Count(), kConnectSpeedClasses);
  for (int64_t i = 1; i <= n; ++i) {
    uint8_t b[kCountSize] = {};
    IoStatus r = f.ReadRaw(i, b);
    // A record cut short is still used: the bytes present land in the zeroed buffer, so 09 00
    // alone reads as 9.
    if (!r && r.error != EBADMSG) return r;
    out[i - 1] = rec::GetI32(b);
  }
  return IoStatus::Ok();
}

IoStatus CountConnectSpeed(const std::string& dir, int32_t speed) {
  rec::RecordFile f;
  IoStatus s = OpenSharedRecords(dir, kConnectSpeedFile, kCountSize, f, Access::kReadWrite,
                                 Create::kIfMissing);
  if (!s) return s;
  // Taken before the count and the read, so that two channels cannot both start from the same old
  // value and lose a connect.
  if (IoStatus l = f.LockWhole(); !l) return l;
  // Records 1..8 exist after this, zero where the file was short.
  const uint8_t zero[kCountSize] = {};
  for (int64_t i = f.Count() + 1; i <= kConnectSpeedClasses; ++i) {
    if (IoStatus w = f.WriteRaw(i, zero); !w) return w;
  }
  const int k = ConnectSpeedClass(speed);
  uint8_t b[kCountSize] = {};
  if (IoStatus r = f.ReadRaw(k, b); !r && r.error != EBADMSG) return r;
  rec::PutI32(b, rec::GetI32(b) + 1);
  return f.WriteRaw(k, b);
}

}  // namespace quorim
