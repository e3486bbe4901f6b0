/*
 * Checks a command line down to a channel and mode, and appends a line to the system log once the
 * channel's paths are loaded.
 */
#include "tools/standins/standin.h"

#include "common/base/text_util.h"
#include "common/context/channel_context.h"
#include "common/services/logs.h"

namespace quorim::standins {

std::string ParseTmeArguments(const std::vector<std::string>& args, TmeRequest& out) {
  if (args.size() != 2) return "expected a channel number and one of /POLL, /TOSS, /FORCE";
  const std::string& ch = args[0];
  // The length and digit tests come before std::stoi, which would otherwise throw on input such as
  // "99999999999"; they also refuse "-1".
  if (ch.empty() || ch.size() > 4 || ch.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(ch) > 1024)
    return "channel \"" + ch + "\" is not a number from 0 to 1024";
  const std::string mode = ToUpperAscii(args[1]);
  if (mode != "/POLL" && mode != "/TOSS" && mode != "/FORCE")
    return "\"" + args[1] + "\" is not /POLL, /TOSS or /FORCE";
  out.channel = std::stoi(ch);
  out.mode = mode.substr(1);
  return "";
}

bool LogToSystem(int channel, const std::string& text) {
  ChannelContext ctx;
  if (!LoadSystemPaths(ctx, channel) || ctx.dataDir.empty()) return false;
  return AppendSystemLog({ctx.dataDir, channel}, text);
}

}  // namespace quorim::standins
