// What the stand-in programs share: their command lines checked, and one
// line in the installation's system log saying what was asked of them.
// A stand-in changes no file of the system but the log: the queues, bases
// and user files stay exactly as they are for the real program.
#pragma once

#include <string>
#include <vector>

namespace quorim::standins {

// "TME <ch> /POLL", "/TOSS" or "/FORCE" (switch in any case, channel
// 0..1024). "" when args are such a command line, else the usage error.
struct TmeRequest {
  int channel = 0;
  std::string mode;  // "POLL", "TOSS" or "FORCE"
};
std::string ParseTmeArguments(const std::vector<std::string>& args, TmeRequest& out);

// Appends text as one line of bbs.log in the data directory that
// syspaths.cfg of the current directory names (for channel); true when it
// was written. Without an installation nothing is written.
bool LogToSystem(int channel, const std::string& text);

}  // namespace quorim::standins
