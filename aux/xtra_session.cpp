/*
 * Gives the features their access to channel records and queued messages; each record call opens
 * control.dat anew, and a failed open or record access comes back as false.
 */
#include "aux/xtra_session.h"

#include "common/terminal/who.h"

namespace quorim::aux {

bool XtraSession::ReadStatus(int channel, ChannelStatus& status) const {
  rec::RecordFile f;
  if (!OpenChannelStatusFile(ctx.controlDir, channels(), f)) return false;
  return static_cast<bool>(ReadChannelStatus(f, channel, status));
}

bool XtraSession::UpdateOwnStatus(const std::function<void(ChannelStatus&)>& change) const {
  rec::RecordFile f;
  if (!OpenChannelStatusFile(ctx.controlDir, channels(), f)) return false;
  return static_cast<bool>(UpdateChannelStatus(f, ctx.channel, change));
}

void XtraSession::ShowMessages(int first) {
  // The callback drops the call through this session's own key layer.
  ShowChannelMessages(out, locks, ctx.controlDir, ctx.channel, first, [this] { keys.HangUp(); });
}

}  // namespace quorim::aux
