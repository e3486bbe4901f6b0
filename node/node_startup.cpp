/*
 * Brings a node from its command text to a state ready for callers, in one fixed sequence that
 * stops at the first fatal step. Each step feeds the next: the main directory leads to the
 * configuration, which gives the directories for prompts, work files, locks and passwords, and the
 * channel record decides how the port is opened. What the last node left behind is collected on
 * the way and judged at the end, where StartNode decides whether an old session is resumed.
 */
#include "node/node_startup.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records/channel_config.h"
#include "common/records/main_config.h"
#include "common/records/shared_file.h"
#include "common/records/system_paths.h"
#include "common/base/file_util.h"
#include "node/chain_command.h"
#include "node/work_directory.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

std::string Hex(int16_t v) {
  char buf[8];
  // Going through uint16_t keeps a negative value at four digits: -8 prints as FFF8, not FFFFFFF8.
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint16_t>(v)));
  return buf;
}

std::string HomeDir(const std::string& home) {
  if (home.empty() || home.back() == '/') return home;
  return home + "/";
}

// The configuration a node cannot run without: read as zeros, a missing
// MAIN.CFG gives every caller level 0, a missing channelx.cfg a modem
// channel no port. "" when every file is there; else the line naming the
// first one missing (an empty file has no record and counts as missing).
std::string MissingConfiguration(const std::string& mainDir, int channel) {
  std::vector<const char*> needed = {kSystemPathsFile, kMainConfigFile};
  if (channel >= 1) needed.push_back(kChannelConfigFile);
  for (const char* name : needed) {
    const std::string path = SharedFilePath(mainDir, name);
    // FileSize is negative for a missing file and 0 for an empty one, so one test catches both.
    if (FileSize(path) <= 0) return path + " not found (or empty): the node cannot start without it";
  }
  return "";
}

}  // namespace

std::string ChannelConsoleLine(int channel, const ChannelConfig& config, bool local) {
  std::string line = "Channel " + std::to_string(channel);
  if (local) return line + " Local";
  return line + " COM" + std::to_string(config.comPort) + " (" + Hex(config.portAddress) + "," +
         Hex(config.portIrq) + ") ";
}

// Depends on ctx.channel, so the context must hold its channel number before this is called.
std::string ChainCommandPath(const ChannelContext& ctx) {
  return JoinPath(ctx.mainDir, "CHAIN" + std::to_string(ctx.channel) + ".CMD");
}

bool StartNode(const StartInput& in, NodeProcess& p) {
  auto line = [&](std::string_view s) {
    if (in.consoleLine) in.consoleLine(s);
  };
  ChannelContext& ctx = p.ctx;
  line(std::string("Quorim ") + kVersionText + " for Linux");

  p.command = ParseNodeCommandLine(in.commandLine);
  ctx.mainDir = HomeDir(in.home);
  SetMainDirectory(ctx.mainDir.empty() ? "." : ctx.mainDir);
  if (std::string missing = MissingConfiguration(ctx.mainDir, p.command.channel); !missing.empty()) {
    line(missing);
    line("\a");
    return false;
  }
  if (IoStatus s = LoadStartupConfiguration(ctx, p.command.channel, true); !s) {
    line(s.message);
    return false;
  }
  p.out = std::make_unique<CallerOutput>(ctx, p.console,
                                         p.textFiles ? *p.textFiles : RealTextFiles());
  if (!p.out->LoadPromptFile("default.str") || p.out->prompts().Text(1).empty()) {
    line("DEFAULT.STR not found!");
    line("Please make sure that file DEFAULT.STR");
    line("resides in your Text Directory.");
    line("\a");
    return false;
  }
  if (in.dszlog.empty()) {
    line("DSZLOG environment variable not set.");
    line("\a");
    return false;
  }
  // Made only after the checks above, so a start refused for missing files leaves no work
  // directory behind.
  ctx.workDir = WorkDirectoryPath(ctx.tempDir, p.command.channel);
  if (IoStatus s = MakeWorkDirectory(ctx.workDir); !s) {
    line(s.message);
    return false;
  }
  ctx.minutesToEvent = kNoEventDue;
  ctx.timeAdjustment = 0;
  // The call removes the mark it reports, so the answer is kept here for the resume decision at
  // the end.
  p.endedInChain = ClearChainRunning(ctx, line);
  // Deleted early so that a start failing further down leaves no old command behind. A successful
  // one writes REM near the end.
  DeleteFileIfPresent(ResolvePath(ChainCommandPath(ctx)));
  ctx.functionBlockName = p.command.startScript;

  // The port: channel 0 and a channel whose record names COM port 0 work
  // locally; a missing record counts as COM port 0.
  if (p.command.channel >= 1) LoadChannelConfig(ctx);
  p.serial.channel = p.command.channel;
  p.serial.config = ctx.channelConfig;
  p.serial.mainDir = ctx.mainDir.empty() ? "." : ctx.mainDir;
  p.serial.log = {ctx.dataDir, p.command.channel};
  p.serial.console = p.console;
  // At least one attempt, even when the configuration says 0.
  p.serial.dialAttempts = std::max<int>(1, ctx.mainConfig.dialAttempts);
  if (p.command.channel >= 1 && ctx.channelConfig.comPort != 0 && p.openLine) {
    p.serial.comPort = ctx.channelConfig.comPort;
    p.serial.localMode = false;
    p.serial.line = p.openLine();
    if (!p.serial.line) {
      line("Error Opening Serial Port");
      return false;
    }
  } else {
    std::string why;
    if (!OpenSerialPort(p.serial, &why)) {
      line(why);
      return false;
    }
  }
  ctx.comPort = static_cast<int16_t>(p.serial.comPort);
  ctx.localMode = p.serial.localMode ? 1 : 0;
  // The context owns the line from here on and serial.line is empty. Modem procedures get it back
  // for a moment through WithLineLent.
  ctx.serialHandle = std::move(p.serial.line);
  line(ChannelConsoleLine(p.command.channel, ctx.channelConfig, p.serial.localMode));

  // A channel above the configured count still needs its own record: with 2 configured and channel
  // 5 started, the count is 5. Records run from 0, so a count of 2 means three records.
  const int channels = std::max<int>(ctx.mainConfig.channels, p.command.channel);
  if (IoStatus s = OpenChannelStatusFile(ctx.controlDir, channels, p.control); !s) {
    line(s.message);
    return false;
  }
  p.locks = std::make_unique<SharedLocks>(ctx.controlDir, p.command.channel,
                                          SystemLogSink({ctx.dataDir, p.command.channel}));
  p.passwords = std::make_unique<PasswordStore>(ctx.dataDir, p.passwordCost);
  if (p.command.channel == 1) {
    // A left-over exclusive-event flag of a node that died during an event.
    SharedLockGuard guard(*p.locks, EventLock);
    // Without the lock the flag is left alone and the start goes on.
    if (guard.ok()) DeleteFileIfPresent(ResolvePath(JoinPath(ctx.mainDir, "OFFLINE.EVT")));
  }
  if (IoStatus s = ReadChannelStatus(p.control, p.command.channel, p.status); !s) {
    line(s.message);
    return false;
  }
  if (IoStatus s = RewriteFile(ResolvePath(ChainCommandPath(ctx)), "REM\r\n"); !s) {
    line(s.message);
    return false;
  }
  if (p.status.userNumber > 0) {
    p.stamp = ReadCallStamp(CallStampPath(ctx.controlDir, p.command.channel));
    // SameCallOnLine is asked only if the last node was not killed or had died in a chained
    // program. Killed outside one, the session is stale whatever the line says. With no user in
    // the record, resume and staleSession both stay false.
    p.resume = (!in.lastNodeKilled || p.endedInChain) &&
               SameCallOnLine(p.status, p.stamp, ctx.serialHandle.get());
    p.staleSession = !p.resume;
  }
  return true;
}

}  // namespace quorim::node
