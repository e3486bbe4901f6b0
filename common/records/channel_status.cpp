/*
 * Keeps the per-channel status records of control.dat, shared between processes. Opening the file
 * appends blank records until the console and each channel have one. Both write functions go
 * through RewriteRecord, which locks the record's bytes, reads the stored record, applies the
 * change and writes it back with the stored lock word. Reads take no lock here.
 */
#include "common/records/channel_status.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<ChannelStatus>& ChannelStatus::Layout() {
  using S = ChannelStatus;
  // No row covers bytes 104-105, though they count towards the record size.
  static const rec::Layout<S> l{"ChannelStatus", kChannelStatusSize, {
      {"speed", 0, 4, &S::speed},
      {"activity", 4, 24, &S::activity},
      {"userNumber", 28, 4, &S::userNumber},
      {"userName", 32, 32, &S::userName},
      {"logonMinute", 64, 4, &S::logonMinute},
      {"logonHour", 68, 2, &S::logonHour},
      {"logonMinuteOfHour", 70, 2, &S::logonMinuteOfHour},
      {"room", 72, 2, &S::room},
      {"resumeName", 74, 8, &S::resumeName},
      {"logonDate", 82, 6, &S::logonDate},
      {"resumeKind", 88, 2, &S::resumeKind},
      {"lockWord", 90, 2, &S::lockWord},
      {"timeAdjustment", 92, 2, &S::timeAdjustment},
      {"language", 94, 8, &S::language},
      {"minutesToEvent", 102, 2, &S::minutesToEvent},
  }};
  return l;
}

ChannelStatus BlankChannelStatus() {
  ChannelStatus s;
  s.speed = -1;
  s.resumeName = "START";
  s.logonDate = "900101";
  return s;
}

IoStatus OpenChannelStatusFile(const std::string& controlDir, int channels,
                               rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(controlDir, kChannelStatusFile, kChannelStatusSize, out);
  if (!s) return s;
  // One more for the console: 3 channels need 4 records. A negative count is taken as 0.
  const int64_t want = static_cast<int64_t>(channels < 0 ? 0 : channels) + 1;
  if (out.Count() < want) {
    FileGrowthLock lock(out.path());
    const ChannelStatus blank = BlankChannelStatus();
    // Counts again under the growth lock, since another process may have added the records between
    // the first test and the lock.
    while (out.Count() < want) {
      IoStatus as;
      if (out.Append(blank, &as) == 0) return as;
    }
  }
  if (count) *count = out.Count();
  return IoStatus::Ok();
}

IoStatus ReadChannelStatus(const rec::RecordFile& file, int channel, ChannelStatus& out) {
  // Records count from 1 and channels from 0; widening first keeps the addition from overflowing
  // an int.
  return file.Read(static_cast<int64_t>(channel) + 1, out);
}

namespace {

// Rewrites record channel + 1 under the record lock the shared locks use,
// keeping the lock word as stored: only the shared locks write it.
IoStatus RewriteRecord(rec::RecordFile& file, int channel,
                       const std::function<void(ChannelStatus&)>& change) {
  if (channel < 0) return IoStatus::Fail(ERANGE, "write the record of a negative channel in", file.path());
  File lockFd;
  // The lock gets its own open of the file. An open-file-description lock belongs to that open, so
  // it also keeps out another holder in the same process. lock is declared after lockFd and so is
  // released first, while the descriptor is still there.
  IoStatus s = OpenShared(file.path(), Access::kReadWrite, Create::kNo, lockFd);
  if (!s) return s;
  ChannelRecordLock lock(lockFd.fd(), channel);
  if (!lock.ok()) return IoStatus::Fail(errno ? errno : EIO, "lock a record of", file.path());
  ChannelStatus stored;
  s = ReadChannelStatus(file, channel, stored);
  // EBADMSG and ERANGE do not end the rewrite: the slot is written anyway, with lock word 0
  // because there is no stored one to keep.
  if (!s && s.error != EBADMSG && s.error != ERANGE) return s;
  ChannelStatus next = stored;
  change(next);
  // Must follow change, which may have replaced the whole record, lock word included.
  next.lockWord = s ? stored.lockWord : int16_t{0};
  return file.Write(static_cast<int64_t>(channel) + 1, next);
}

}  // namespace

IoStatus WriteChannelStatus(rec::RecordFile& file, int channel, const ChannelStatus& in) {
  return RewriteRecord(file, channel, [&](ChannelStatus& s) { s = in; });
}

IoStatus UpdateChannelStatus(rec::RecordFile& file, int channel,
                             const std::function<void(ChannelStatus&)>& change) {
  return RewriteRecord(file, channel, change);
}

namespace {

// An open-file-description lock on a byte range; the kernel drops it when the
// holder dies.
int RecordRangeLock(int fd, short type, int64_t start, int64_t len, bool wait) {
  struct flock fl;
  // The F_OFD commands require l_pid to be 0.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  int rc;
  // A signal can interrupt the wait; that is no failure, so the call is repeated.
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

// start_ must be declared before ok_, whose initialiser already locks at that offset. Channel 2
// locks bytes 212 to 317. A negative channel makes no lock call and leaves ok_ false.
ChannelRecordLock::ChannelRecordLock(int fd, int channel)
    : fd_(fd),
      start_(int64_t{channel} * kChannelStatusSize),
      ok_(channel >= 0 &&
          RecordRangeLock(fd, F_WRLCK, start_, kChannelStatusSize, true) == 0) {}

ChannelRecordLock::~ChannelRecordLock() {
  // Unlocks only what was locked.
  if (ok_) RecordRangeLock(fd_, F_UNLCK, start_, kChannelStatusSize, false);
}

}  // namespace quorim
