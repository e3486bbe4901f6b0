// qrm: the node program. One process serves one channel.
//   qrm <channel> [/AC] [/B<speed>] [/H] [/FL] [*script]
// run-board adds --after-kill when it starts the node again after the last
// one on the channel died by a signal (see StartInput::lastNodeKilled).
#include <cstdlib>
#include <string>

#include "node/node.h"

int main(int argc, char** argv) {
  std::string cmd;
  bool afterKill = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--after-kill") {
      afterKill = true;
      continue;
    }
    if (!cmd.empty()) cmd += ' ';
    cmd += argv[i];
  }
  const char* home = std::getenv("QRM_HOME");
  const char* dsz = std::getenv("DSZLOG");
  return quorim::node::RunNode(cmd, home ? home : "", dsz ? dsz : "", afterKill);
}
