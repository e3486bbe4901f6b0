// qrm: the node program. One process serves one channel.
#include <cstdlib>
#include <string>

#include "node/node.h"

int main(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  const char* home = std::getenv("QRM_HOME");
  const char* dsz = std::getenv("DSZLOG");
  return quorim::node::RunNode(cmd, home ? home : "", dsz ? dsz : "");
}
