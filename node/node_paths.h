// Where the node finds its directories. Until the shared system-paths
// record is read by a common module, the node takes the installer's standard
// layout under its main directory (the current directory, or QRM_HOME when
// set): text TXT/, data DATA/, control CONTROL/, temp TEMP/, scripts T/.
// Every directory here ends with "/".
#pragma once

#include <string>

namespace quorim::node {

struct NodePaths {
  std::string home;
  std::string text;
  std::string data;
  std::string control;
  std::string temp;
  std::string script;
};

// The standard layout under home ("" = current directory).
NodePaths StandardNodePaths(const std::string& home);

}  // namespace quorim::node
