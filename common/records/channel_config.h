// ChannelConfig: record n of channelx.cfg in the main directory is channel
// n's modem and port set-up, 204 bytes. Channel 0 (the console) has none.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"

namespace quorim {


inline constexpr char kChannelConfigFile[] = "channelx.cfg";
inline constexpr size_t kChannelConfigSize = 204;

struct ChannelConfig {
  std::string init1;              // 0 s40
  std::string init2;              // 40 s40
  std::string init3;              // 80 s40
  std::string answerCommand;      // 120 s20
  std::string dialPrefix;         // 140 s20
  std::string offHookCommand;     // 160 s20, blank = none
  int32_t lockedSpeed = 0;        // 180
  int16_t reportLockedSpeed = 0;  // 184
  int16_t flowControl = 0;        // 186: 0 off, 1 on (hardware), 2 slow
  int16_t comPort = 0;            // 188: 0 = no modem, the channel works locally
  int16_t portAddress = 0;        // 192
  int16_t portIrq = 0;            // 194
  int32_t minimumSpeed = 0;       // 196

  static const rec::Layout<ChannelConfig>& Layout();
};

// "off", "on", "slow" for flowControl 0, 1, 2; "" for any other value.
std::string FlowControlName(int16_t value);

// Reads channel's record (channel >= 1) of channelx.cfg in dir. A missing
// file or record gives a zero record and ENOENT / ERANGE.
IoStatus ReadChannelConfig(const std::string& dir, int channel, ChannelConfig& out);

}  // namespace quorim
