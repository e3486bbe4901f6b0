#include "node/node_startup.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/file_util.h"
#include "node/work_directory.h"
#include "platform/paths.h"

namespace quorim::node {

bool LoadPromptFile(const std::string& textDir, const std::string& name, PromptFileContents& out) {
  auto path = FindExisting(JoinPath(textDir, name));
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return false;
  std::stringstream bytes;
  bytes << in.rdbuf();
  PromptFileContents got;
  std::string error;
  if (!DecodePromptFile(bytes.str(), &got, &error)) return false;
  if (got.prompts.empty() || got.prompts[0].empty()) return false;
  out = std::move(got);
  return true;
}

bool StartNode(const StartInput& in, NodeStart& out) {
  auto line = [&](std::string_view s) {
    if (in.consoleLine) in.consoleLine(s);
  };
  line(std::string("Quorim ") + kVersionText + " for OS/2");

  out.command = ParseNodeCommandLine(in.commandLine);
  out.paths = StandardNodePaths(in.home);
  SetMainDirectory(out.paths.home.empty() ? "." : out.paths.home);
  if (IoStatus s = LoadMainConfigFile(out.paths.home, out.config); !s) {
    line(s.message);
    return false;
  }
  if (!LoadPromptFile(out.paths.text, "default.str", out.prompts)) {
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
  out.workDir = WorkDirectoryPath(out.paths.temp, out.command.channel);
  if (IoStatus s = MakeWorkDirectory(out.workDir); !s) {
    line(s.message);
    return false;
  }
  // No channel table is read yet: every channel is a local one.
  line("Channel " + std::to_string(out.command.channel) + " Local");

  const int channels = std::max<int>(out.config.channels, out.command.channel);
  if (IoStatus s = OpenChannelStatusFile(out.paths.control, channels, out.control); !s) {
    line(s.message);
    return false;
  }
  if (IoStatus s = ReadChannelStatus(out.control, out.command.channel, out.status); !s) {
    line(s.message);
    return false;
  }
  out.resume = out.status.userNumber > 0;
  return true;
}

}  // namespace quorim::node
