// RunNode: the node program's whole life on one channel.
#pragma once

#include <string>

#include "node/session_controller.h"
#include "node/wait_seams.h"

namespace quorim::node {

// Starts the node for commandLine in home with the given DSZLOG value, runs
// its calls and returns the exit status (0 after a normal exit, 1 after a
// fatal start-up error). lastNodeKilled: see StartInput.
int RunNode(const std::string& commandLine, const std::string& home, const std::string& dszlog,
            bool lastNodeKilled = false);

// The seams the real node runs with: the node's account procedures
// (SignUpNewUser, SelectLanguage, AskBirthDate), the network detection
// (DetectNetworkCaller, writing the activity into the channel's status
// record, the graphical client's packets through HandleTwcPacket), the
// session body of the script interpreter (the start script, "!" prompt
// lines) and the wait for a caller (WaitForCaller with NodeWaitSeams); the
// layers not built yet keep the controller's
// defaults.
SessionSeams NodeSessionSeams(NodeProcess& p);

// The parts the real node's wait for a caller runs: the control panel and
// its keys, the command files, the channel-1 duties and events, the offline
// wait.
WaitSeams NodeWaitSeams(NodeProcess& p);

}  // namespace quorim::node
