/*
 * Maps the modem and port record of a channel to a struct through a table of byte offsets, and
 * reads one such record by channel number.
 */
#include "common/records/channel_config.h"

#include "common/records/shared_file.h"
#include "platform/record_file.h"

namespace quorim {

const rec::Layout<ChannelConfig>& ChannelConfig::Layout() {
  using C = ChannelConfig;
  // Each row gives name, offset, width and member. Bytes 190-191 and 200-203 belong to no row, so
  // the offsets cannot be derived by adding up widths.
  static const rec::Layout<C> l{"ChannelConfig", kChannelConfigSize, {
      {"init1", 0, 40, &C::init1},
      {"init2", 40, 40, &C::init2},
      {"init3", 80, 40, &C::init3},
      {"answerCommand", 120, 20, &C::answerCommand},
      {"dialPrefix", 140, 20, &C::dialPrefix},
      {"offHookCommand", 160, 20, &C::offHookCommand},
      {"lockedSpeed", 180, 4, &C::lockedSpeed},
      {"reportLockedSpeed", 184, 2, &C::reportLockedSpeed},
      {"flowControl", 186, 2, &C::flowControl},
      {"comPort", 188, 2, &C::comPort},
      {"portAddress", 192, 2, &C::portAddress},
      {"portIrq", 194, 2, &C::portIrq},
      {"minimumSpeed", 196, 4, &C::minimumSpeed},
  }};
  return l;
}

std::string FlowControlName(int16_t value) {
  switch (value) {
    case 0: return "off";
    case 1: return "on";
    case 2: return "slow";
    default: return "";
  }
}

IoStatus ReadChannelConfig(const std::string& dir, int channel, ChannelConfig& out) {
  out = ChannelConfig{};
  rec::RecordFile f;
  IoStatus s = OpenSharedRecords(dir, kChannelConfigFile, kChannelConfigSize, f, Access::kRead,
                                 Create::kNo);
  if (!s) return s;
  // Read into a separate record, so out keeps the blank values set above if the read fails,
  // whatever it left in c.
  ChannelConfig c;
  s = f.Read(channel, c);
  if (s) out = c;
  return s;
}

}  // namespace quorim
