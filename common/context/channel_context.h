// ChannelContext: the state the library and a program share, one instance
// per process. Nothing of it is shared between processes; what channels
// share lives in files (control.dat, the logs, the queues).
//
// Directory texts end in "/" (or are "" for the current directory), except
// databaseDir, which has no trailing "/".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/records/channel_config.h"
#include "common/records/channel_status.h"
#include "common/records/color_table.h"
#include "common/records/database_definition.h"
#include "common/records/main_config.h"
#include "common/records/message_header.h"
#include "common/records/system_paths.h"
#include "common/records/system_statistics.h"
#include "common/records/user_index.h"
#include "common/records/user_record.h"
#include "platform/line.h"

namespace quorim {

// minutesToEvent when no event is due.
inline constexpr int16_t kNoEventDue = 32767;

struct ChannelContext {
  // Where syspaths.cfg, MAIN.CFG, COLOR.CFG, channelx.cfg and DATABASE.CFG
  // are: "" (the current directory) or a directory ending in "/".
  std::string mainDir;

  MessageHeader header;            // the current entry header
  SystemPaths systemPaths;
  UserRecord currentUser;          // the caller's account
  UserRecord otherUser;            // look-ups, editors, graphical-client login
  DatabaseDefinition currentDatabase;
  MainConfig mainConfig;
  ChannelConfig channelConfig;     // this channel's; all zero on channel 0
  // A work buffer for any control.dat record: routines that read other
  // channels' records leave it holding the last one read. Write the own
  // record with UpdateChannelStatus, never from this buffer.
  ChannelStatus channelStatus;

  int16_t localMode = 0;     // 1 = no modem (channel 0, COM port 0, or forced)
  int32_t systemId = 0;
  int16_t comPort = 0;
  int16_t portAddress = 0;
  int32_t userNumber = 0;    // 0 = nobody on
  std::string baseName;      // file base name of the current base
  int16_t carrier = 0;       // -1 present, 0 lost, 1 local or forced
  int32_t connectSpeed = 0;  // 0 = local

  int16_t timeLeft = 0;
  int16_t minutesOn = 0;
  std::string wrapCarry;
  int16_t logonMinute = 0;
  int16_t minutesAllowed = 0;
  int16_t channel = 0;
  int16_t chatActive = 0;

  std::string flowControl;   // "off", "on" or "slow"
  std::string lastPrompt;
  int16_t abortFlag = 0;
  std::string homeDir;
  int16_t textLineCount = 0;
  std::string crString = "\r";
  std::string lfString = "\n";
  std::string escString = "\x1b";
  int16_t emulation = 0;     // 0 ASCII, 1 ANSI, 2 ANSI enhanced, 3 RIP, 4 graphical client
  int16_t linesPerPage = 0;  // 0 = no page pause

  SystemStatistics systemStats;

  std::string typeAhead;
  std::string scriptDir;
  std::string dataDir;
  std::string netDir;
  std::string textDir;
  std::string promptColor;   // colour code strings
  std::string inputColor;
  std::string tempDir;
  int16_t callerAge = 0;
  int16_t linesSincePause = 0;
  std::string callDate;      // "yymmdd"
  std::string controlDir;
  int16_t minutesToEvent = kNoEventDue;
  int16_t sysopKeysDisabled = 0;
  int16_t lastTimeWarning = 0;
  std::string boldOn;
  std::string baseColor;
  std::array<std::string, 7> brightColors;
  std::string functionBlockName;
  std::string databaseDir;   // no trailing "/"
  UserIndexEntry userIndexEntry;
  std::string topic;
  int16_t chatStartMinute = 0;

  // Indexed 0..networkCount (entry 0 unused); networkLetters holds network
  // n's access letter at n - 1, NUL for an undefined network.
  std::vector<std::string> networkNames{"", "TaveloNET"};
  std::vector<int16_t> networkTypes{0, 1};
  int16_t networkCount = 1;
  std::string networkLetters = "-";

  std::array<int16_t, 3> currentColor{};  // foreground, background, intensity last sent
  int16_t timeAdjustment = 0;
  std::vector<std::string> textLines;     // the message editor's lines
  std::string pendingLogLine;
  // The last answers typed at masked (password) questions, kept only so no
  // log line ever holds one (see HideTypedSecrets in common/terminal).
  std::vector<std::string> typedSecrets;
  int16_t screenRows = 24;                // the caller's page length, at least 24
  std::unique_ptr<Line> serialHandle;     // the open COM port
  std::string promptBytes;
  std::vector<int16_t> promptOffsets = std::vector<int16_t>(501, 0);  // 1..500
  std::string promptArgument;
  std::string workDir;                    // the channel's work directory under tempDir
  std::string ripResetLine;
  int16_t rotatingPromptIndex = 0;
  ColorTable colorTable;
  std::string subtopic;

  // This process's random sequence (lock back-off and the like), seeded by
  // LoadSystemPaths from the channel number.
  std::mt19937 random{7};
};

// Loads MAIN.CFG from ctx.mainDir into ctx.mainConfig (with its load rules)
// and, with loadColors, COLOR.CFG into ctx.colorTable.
IoStatus LoadMainConfig(ChannelContext& ctx, bool loadColors);

// What every program's main does first, in this order: LoadSystemPaths,
// LoadMainConfig, LoadNetworkList. Stops at the first failure.
IoStatus LoadStartupConfiguration(ChannelContext& ctx, int channelNumber, bool loadColors);

// For ctx.channel >= 1: loads its record into ctx.channelConfig and copies
// comPort, portAddress and flowControl (the name; another value leaves
// ctx.flowControl as it was). Channel 0 keeps a zero channelConfig. A
// missing record leaves a zero record (no modem) and reports why.
IoStatus LoadChannelConfig(ChannelContext& ctx);

// Loads NETWORKS.LST from ctx.dataDir into ctx.networkNames, networkTypes,
// networkLetters and networkCount. A missing file gives network 1 only.
IoStatus LoadNetworkList(ChannelContext& ctx);

// Loads syspaths.cfg from ctx.mainDir into ctx.systemPaths and sets homeDir,
// scriptDir, dataDir, netDir, textDir, controlDir, tempDir (ending in "/")
// and databaseDir (no trailing "/"); a missing or empty file leaves them all
// empty. Then reads the common keys of NET.1 in dataDir (systemid=, netdir=,
// any case) and seeds ctx.random with channelNumber * 7 + 7, so channels
// draw different sequences. Fails only when a present file cannot be read.
IoStatus LoadSystemPaths(ChannelContext& ctx, int channelNumber);

}  // namespace quorim
