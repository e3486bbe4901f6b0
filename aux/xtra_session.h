// What qrmxtra's features share for one run: the channel context with its
// output and key layers, the shared locks and control.dat.
#pragma once

#include <algorithm>
#include <string>

#include "common/context/channel_context.h"
#include "common/records/channel_status.h"
#include "common/services/locks.h"
#include "common/terminal/caller_output.h"
#include "common/terminal/key_input.h"
#include "platform/record_file.h"

namespace quorim::aux {

struct XtraSession {
  XtraSession(ChannelContext& c, CallerOutput& o, KeyInput& k, SharedLocks& l)
      : ctx(c), out(o), keys(k), locks(l) {}
  ChannelContext& ctx;
  CallerOutput& out;
  KeyInput& keys;
  SharedLocks& locks;

  // The highest channel number in use on this system.
  int channels() const { return std::max<int>(ctx.mainConfig.channels, ctx.channel); }
  // Reads channel's record of control.dat; false when it cannot.
  bool ReadStatus(int channel, ChannelStatus& out) const;
  // Read-modify-write of the own record.
  bool UpdateOwnStatus(const std::function<void(ChannelStatus&)>& change) const;
  // The own queue shown to the caller ("@@KILL" hangs up).
  void ShowMessages(int first = 1);
  bool Carrier() { return keys.CheckCarrier(); }
};

}  // namespace quorim::aux
