/*
 * Builds the node's directory set by joining fixed names to the home path and resolving each.
 */
#include "node/node_paths.h"

#include "platform/paths.h"

namespace quorim::node {

namespace {

std::string Dir(const std::string& home, const char* name) {
  std::string p = ResolvePath(home + name);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

}  // namespace

NodePaths StandardNodePaths(const std::string& home) {
  NodePaths p;
  // An empty home stays empty: adding "/" would move the directories to the root.
  p.home = home.empty() || home.back() == '/' ? home : home + "/";
  p.text = Dir(p.home, "TXT");
  p.data = Dir(p.home, "DATA");
  p.control = Dir(p.home, "CONTROL");
  p.temp = Dir(p.home, "TEMP");
  p.script = Dir(p.home, "T");
  return p;
}

}  // namespace quorim::node
