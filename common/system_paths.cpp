/*
 * Reads the fixed-size record of directory names and fills the channel's directories from it, each
 * trimmed, converted from its outside form and ended with a slash. The network keys come last,
 * because they are looked up through dataDir and may replace netDir.
 */
#include "common/system_paths.h"

#include <cerrno>
#include <vector>

#include "common/channel_context.h"
#include "common/network_list.h"
#include "common/shared_file.h"
#include "common/text_util.h"
#include "platform/paths.h"

namespace quorim {

const rec::Layout<SystemPaths>& SystemPaths::Layout() {
  using P = SystemPaths;
  static const rec::Layout<P> l{"SystemPaths", kSystemPathsSize, {
      {"home", 0, 40, &P::home},
      {"script", 40, 40, &P::script},
      {"data", 80, 40, &P::data},
      {"net", 120, 40, &P::net},
      {"text", 160, 40, &P::text},
      {"control", 200, 40, &P::control},
      {"temp", 240, 40, &P::temp},
      {"database", 280, 40, &P::database},
      {"sysop", 320, 40, &P::sysop},
      {"fileIndex", 360, 40, &P::fileIndex},
  }};
  return l;
}

std::string ConfigDirectory(std::string_view text) {
  std::string dir = FromOutsidePath(Trim(text));
  if (dir.empty()) return dir;
  return WithSlash(dir);
}

IoStatus LoadSystemPaths(ChannelContext& ctx, int channelNumber) {
  // The seed depends on the channel number alone: channel 2 seeds with 21 at each load.
  ctx.random.seed(static_cast<std::mt19937::result_type>(channelNumber * 7 + 7));
  ctx.systemPaths = SystemPaths{};
  const std::string path = SharedFilePath(ctx.mainDir, kSystemPathsFile);
  std::string bytes;
  IoStatus s = ReadFile(path, bytes);
  // A missing file is accepted and leaves the record at its defaults; other read errors stop here.
  if (!s && s.error != ENOENT) return s;
  if (s && !bytes.empty()) {
    // A short file is filled up with zero bytes, so the fields it does hold can be decoded.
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
  // databaseDir is the one directory kept without its final slash, unless it is just "/".
  if (ctx.databaseDir.size() > 1 && ctx.databaseDir.back() == '/') ctx.databaseDir.pop_back();

  NetKeys keys;
  IoStatus ks = ReadNetKeys(ctx.dataDir, 1, /*anyCase=*/true, keys);
  if (!ks) return ks;
  if (keys.systemId) ctx.systemId = *keys.systemId;
  if (keys.netDir) ctx.netDir = *keys.netDir;
  // Reported only at the end, so the context already holds the paths that could be read.
  if (s && !bytes.empty() && bytes.size() < kSystemPathsSize) {
    return IoStatus::Fail(EBADMSG, "read (cut short)", path);
  }
  return IoStatus::Ok();
}

}  // namespace quorim
