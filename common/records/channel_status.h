// ChannelStatus: what each channel is doing, one 106-byte record per channel
// in control.dat of the control directory; record channel + 1 belongs to the
// channel (record 1 is channel 0, the console). Every program on every channel
// reads and writes it; writers always write whole records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kChannelStatusFile[] = "control.dat";
inline constexpr size_t kChannelStatusSize = 106;

struct ChannelStatus {
  int32_t speed = 0;             // connect speed; -1 = not in use; 0 = local caller
  std::string activity;          // s24
  int32_t userNumber = 0;        // 0 = none
  std::string userName;          // s32, the caller's handle
  int32_t logonMinute = 0;       // minute of the day of the logon
  int16_t logonHour = 0;         // kept for session resume
  int16_t logonMinuteOfHour = 0;
  int16_t room = 0;              // teleconference room; 0 none, -1 vacant
  std::string resumeName;        // s8, "START" when blank
  std::string logonDate;         // s6, "yymmdd"
  int16_t resumeKind = 0;        // 1 = function block
  int16_t lockWord = 0;          // SharedLockBit values held by the channel
  int16_t timeAdjustment = 0;
  std::string language;          // s8, prompt file name
  int16_t minutesToEvent = 0;

  static const rec::Layout<ChannelStatus>& Layout();
};

// The record of a channel nobody uses: speed -1, resume "START", date
// "900101", everything else zero or blank.
ChannelStatus BlankChannelStatus();

// Opens control.dat in controlDir read/write (creating it), and when it holds
// fewer than channels + 1 records appends blank records for the missing ones
// only: records of running channels are never touched. Growth is serialised
// between processes, so two openers never add the same record twice. count
// gets the number of records afterwards.
IoStatus OpenChannelStatusFile(const std::string& controlDir, int channels,
                               rec::RecordFile& out, int64_t* count = nullptr);

// Record of channel (0-based channel number) in an open control.dat.
IoStatus ReadChannelStatus(const rec::RecordFile& file, int channel, ChannelStatus& out);
// Writes a channel's record whole, except its lock word: that belongs to
// the shared locks (common/locks.h) and keeps its stored value.
IoStatus WriteChannelStatus(rec::RecordFile& file, int channel, const ChannelStatus& in);

// Read-modify-write of one channel's own record under the record lock that
// the shared locks take: reads it afresh, lets change alter it, writes it
// back, so neither another channel's data nor a lost lock-word change gets
// into the slot. The lock word keeps its stored value.
IoStatus UpdateChannelStatus(rec::RecordFile& file, int channel,
                             const std::function<void(ChannelStatus&)>& change);

// Holds an OFD write lock on record channel + 1 of an open control.dat
// (bytes channel x 106 .. +106) for the life of a scope. Every
// read-modify-write of a control.dat record takes it, so a lock-word change
// and a rewrite of the same record never undo each other. Waits only for
// another such short update to finish.
class ChannelRecordLock {
 public:
  ChannelRecordLock(int fd, int channel);
  ~ChannelRecordLock();
  ChannelRecordLock(const ChannelRecordLock&) = delete;
  ChannelRecordLock& operator=(const ChannelRecordLock&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  int64_t start_;
  bool ok_;
};

}  // namespace quorim
