/*
 * Edits a channel's status record through UpdateChannelStatus: each function passes a lambda that
 * sets fields in place, and the resulting IoStatus goes back unchanged. A field the lambda does
 * not assign stays as it was handed in.
 */
#include "node/channel_marks.h"

namespace quorim::node {

IoStatus MarkChannelOnline(rec::RecordFile& control, int channel, const OnlineMark& m) {
  return UpdateChannelStatus(control, channel, [&](ChannelStatus& r) {
    r.activity = "On-Line";
    r.userNumber = m.userNumber;
    r.userName = m.handle.substr(0, 32);
    r.logonMinute = m.logonMinute;
    r.logonDate = m.callDate;
    r.logonMinuteOfHour = m.logonMinuteOfHour;
    r.logonHour = m.logonHour;
    r.speed = m.connectSpeed;
    r.room = 0;
    r.resumeKind = 0;
    r.resumeName = "START";
    r.minutesToEvent = m.minutesToEvent;
  });
}

IoStatus MarkChannelWaiting(rec::RecordFile& control, int channel, int32_t lockedSpeed,
                            int32_t logonMinute) {
  return UpdateChannelStatus(control, channel, [&](ChannelStatus& r) {
    r.speed = lockedSpeed;
    // The control panel's grid compares this text, ignoring case, and wants user number 0 with it
    // before it shows the channel as waiting.
    r.activity = "Waiting...";
    r.userNumber = 0;
    r.userName.clear();
    r.logonMinute = logonMinute;
    r.room = 0;
    r.resumeName = "START";
    r.resumeKind = 0;
    r.lockWord = 0;
  });
}

IoStatus SetChannelActivity(rec::RecordFile& control, int channel, const std::string& activity) {
  return UpdateChannelStatus(control, channel, [&](ChannelStatus& r) { r.activity = activity; });
}

}  // namespace quorim::node
