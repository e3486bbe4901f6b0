/*
 * Fills a ChannelContext from the configuration files under ctx.mainDir, which the caller must set
 * first. The directories come from the system paths record, and the network list is then read from
 * the dataDir it gave, so LoadSystemPaths has to run before LoadNetworkList.
 * LoadStartupConfiguration does not call LoadChannelConfig, which relies on ctx.channel and
 * ctx.mainDir being set already.
 */
#include "common/context/channel_context.h"

#include <algorithm>
#include <cerrno>

#include "common/records/network_list.h"
#include "common/records/shared_file.h"
#include "common/records/system_paths.h"

namespace quorim {

IoStatus LoadMainConfig(ChannelContext& ctx, bool loadColors) {
  IoStatus s = LoadMainConfigFile(ctx.mainDir, ctx.mainConfig);
  if (!s) return s;
  if (loadColors) s = LoadColorTable(ctx.mainDir, ctx.colorTable);
  return s;
}

IoStatus LoadStartupConfiguration(ChannelContext& ctx, int channelNumber, bool loadColors) {
  ctx.channel = static_cast<int16_t>(channelNumber);
  IoStatus s = LoadSystemPaths(ctx, channelNumber);
  if (s) s = LoadMainConfig(ctx, loadColors);
  if (s) s = LoadNetworkList(ctx);
  return s;
}

IoStatus LoadChannelConfig(ChannelContext& ctx) {
  if (ctx.channel < 1) {
    ctx.channelConfig = ChannelConfig{};
    return IoStatus::Ok();
  }
  IoStatus s = ReadChannelConfig(ctx.mainDir, ctx.channel, ctx.channelConfig);
  ctx.comPort = ctx.channelConfig.comPort;
  ctx.portAddress = ctx.channelConfig.portAddress;
  std::string flow = FlowControlName(ctx.channelConfig.flowControl);
  if (!flow.empty()) ctx.flowControl = flow;
  return s;
}

IoStatus LoadNetworkList(ChannelContext& ctx) {
  std::string bytes;
  IoStatus s = ReadFile(SharedFilePath(ctx.dataDir, kNetworkListFile), bytes);
  // ENOENT is the one error let through, and the list is then built from empty text. After another
  // error the context's network fields stay as they were.
  if (!s && s.error != ENOENT) return s;
  NetworkList list = BuildNetworkList(s ? bytes : std::string());
  ctx.networkCount = list.count;
  ctx.networkNames = std::move(list.names);
  ctx.networkTypes = std::move(list.types);
  ctx.networkLetters = std::move(list.letters);
  return IoStatus::Ok();
}

IoStatus LoadSystemPaths(ChannelContext& ctx, int channelNumber) {
  // Channel 2 seeds with 2 * 7 + 7 = 21; channel 0 gives 7, the seed the member starts with.
  ctx.random.seed(static_cast<std::mt19937::result_type>(channelNumber * 7 + 7));
  ctx.systemPaths = SystemPaths{};
  const std::string path = SharedFilePath(ctx.mainDir, kSystemPathsFile);
  std::string bytes;
  IoStatus s = ReadFile(path, bytes);
  if (!s && s.error != ENOENT) return s;
  if (s && !bytes.empty()) {
    // The buffer is zero-filled to the full record size, so fields past the end of a short file
    // decode from zero bytes.
    std::vector<uint8_t> rec(kSystemPathsSize, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), kSystemPathsSize), rec.begin());
    rec::Decode(SystemPaths::Layout(), rec, ctx.systemPaths);
  }
  const SystemPaths& p = ctx.systemPaths;
  ctx.homeDir = ConfigDirectory(p.home);
  ctx.scriptDir = ConfigDirectory(p.script);
  ctx.dataDir = ConfigDirectory(p.data);
  ctx.netDir = ConfigDirectory(p.net);
  ctx.textDir = ConfigDirectory(p.text);
  ctx.controlDir = ConfigDirectory(p.control);
  ctx.tempDir = ConfigDirectory(p.temp);
  ctx.databaseDir = ConfigDirectory(p.database);
  // The size test keeps a lone "/" from turning into "", which would mean the current directory.
  if (ctx.databaseDir.size() > 1 && ctx.databaseDir.back() == '/') ctx.databaseDir.pop_back();

  NetKeys keys;
  IoStatus ks = ReadNetKeys(ctx.dataDir, 1, /*anyCase=*/true, keys);
  if (!ks) return ks;
  if (keys.systemId) ctx.systemId = *keys.systemId;
  if (keys.netDir) ctx.netDir = *keys.netDir;
  // Tested last, so a short record still fills the directories and the NET.1 keys before the
  // failure is reported.
  if (s && !bytes.empty() && bytes.size() < kSystemPathsSize) {
    return IoStatus::Fail(EBADMSG, "read (cut short)", path);
  }
  return IoStatus::Ok();
}

}  // namespace quorim
