#include "common/records/system_statistics.h"

#include <cerrno>

#include "common/base/file_util.h"
#include "common/records/shared_file.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

namespace quorim {

const rec::Layout<SystemStatistics>& SystemStatistics::Layout() {
  using S = SystemStatistics;
  static const rec::Layout<S> l{"SystemStatistics", kSystemStatisticsSize, {
      {"callsTotal", 0, 4, &S::callsTotal},
      {"callsToday", 4, 4, &S::callsToday},
      {"networkSessionsTotal", 8, 4, &S::networkSessionsTotal},
      {"networkSessionsToday", 12, 4, &S::networkSessionsToday},
      {"activeMinutesTotal", 16, 4, &S::activeMinutesTotal},
      {"activeMinutesToday", 20, 4, &S::activeMinutesToday},
      {"idleMinutesTotal", 24, 4, &S::idleMinutesTotal},
      {"idleMinutesToday", 28, 4, &S::idleMinutesToday},
      {"daysOnline", 40, 4, &S::daysOnline},
      {"downloadsTotal", 44, 4, &S::downloadsTotal},
      {"downloadsToday", 48, 4, &S::downloadsToday},
      {"uploadsTotal", 52, 4, &S::uploadsTotal},
      {"uploadsToday", 56, 4, &S::uploadsToday},
      {"postsTotal", 60, 4, &S::postsTotal},
      {"postsToday", 64, 4, &S::postsToday},
      {"emailsTotal", 68, 4, &S::emailsTotal},
      {"emailsToday", 72, 4, &S::emailsToday},
  }};
  return l;
}

IoStatus LoadSystemStatistics(const std::string& dataDir, rec::RecordFile& file,
                              SystemStatistics& out) {
  IoStatus s = OpenSharedRecords(dataDir, kSystemStatisticsFile, kSystemStatisticsSize, file);
  if (!s) return s;
  if (file.Count() == 0) {
    // Another process may create it at the same moment: write record 1 (both
    // write zeros), never append a second one.
    s = file.WriteRaw(1, std::vector<uint8_t>(kSystemStatisticsSize, 0));
    if (!s) return s;
  }
  // A cut-short record gives its bytes present (then zeros) and EBADMSG.
  std::vector<uint8_t> raw(kSystemStatisticsSize, 0);
  s = file.ReadRaw(1, raw);
  if (s || s.error == EBADMSG) rec::Decode(SystemStatistics::Layout(), raw, out);
  return s;
}

IoStatus UpdateSystemStatistics(const std::string& dataDir,
                                const std::function<void(SystemStatistics&)>& change,
                                SystemStatistics* out) {
  // Every channel counts into the same record: the whole file stays locked
  // from the read to the write, so two updates at once never lose one.
  WholeFileLock lock;
  if (IoStatus s = lock.Acquire(ResolvePath(JoinPath(dataDir, kSystemStatisticsFile))); !s) return s;
  rec::RecordFile f;
  SystemStatistics st;
  IoStatus s = LoadSystemStatistics(dataDir, f, st);
  if (!s && s.error == EBADMSG) s = IoStatus::Ok();  // a cut record is completed below
  if (!s) return s;
  change(st);
  s = f.Write(1, st);
  if (s && out) *out = st;
  return s;
}

}  // namespace quorim
