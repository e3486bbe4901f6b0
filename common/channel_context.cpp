/*
 * Fills a ChannelContext in order: system paths, main configuration with the optional color table,
 * then network list. The first failure skips the later loads and its status is returned.
 */
#include "common/channel_context.h"

#include "common/network_list.h"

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

}  // namespace quorim
