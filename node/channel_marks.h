// The channel's own control.dat record kept in step with the call.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/channel_status.h"
#include "platform/record_file.h"

namespace quorim::node {

// What MarkChannelOnline writes.
struct OnlineMark {
  int32_t userNumber = 0;
  std::string handle;            // cut to 32
  int32_t logonMinute = 0;
  std::string callDate;          // yymmdd
  int16_t logonHour = 0;         // 1..24
  int16_t logonMinuteOfHour = 0;
  int32_t connectSpeed = 0;
  int16_t minutesToEvent = 32767;
};

// Activity "On-Line", the caller, resume "START" kind 0, room 0.
IoStatus MarkChannelOnline(rec::RecordFile& control, int channel, const OnlineMark& mark);

// Activity "Waiting...", speed = lockedSpeed, no user, logon minute kept as
// given, room 0, resume "START" kind 0, lock word 0.
IoStatus MarkChannelWaiting(rec::RecordFile& control, int channel, int32_t lockedSpeed,
                            int32_t logonMinute);

// Sets only the activity text.
IoStatus SetChannelActivity(rec::RecordFile& control, int channel, const std::string& activity);

}  // namespace quorim::node
