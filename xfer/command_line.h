// The transfer program's command line:
//   txy ch [/B speed] [/Y] [/Z] [/R] [/S] [/N] [/M] [/P port] -code argument
// Switches and the protocol code are whole words (any case), never text
// found inside a file argument, and the argument keeps its case. Of
// several protocol codes the one first in the code table wins, as before.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xfer/engine.h"

namespace quorim::xfer {

inline constexpr int kMaxChannel = 1024;

struct TxyCommand {
  bool ok = false;
  std::string error;  // when !ok: the message to show
  int channel = 0;
  bool trace = false;        // /Y
  bool beep = false;         // /Z
  bool resume = false;       // /R
  bool stand_alone = false;  // /S
  bool no_caller = false;    // /N
  int bps = 0;               // /B (shown only; the channel's speed wins)
  std::string port;          // /P: a port to open instead of standard input and output
  std::optional<ProtocolCode> code;
  // The argument, '\' turned into '/'; for the receive codes an empty one
  // is "./". Empty for a send code means "Filename or Pathname missing".
  std::string argument;
  std::string text;  // the command line as given (for the status window)
};

// The code's text ("-ZR") and whether it receives.
const char* ProtocolCodeText(ProtocolCode code);
bool IsReceiveCode(ProtocolCode code);

// Parses the words after the program name. Errors: no or a bad channel
// ("Channel must be 1 to 1024"), no protocol code ("Unknown Command"),
// a missing argument ("Filename or Pathname missing").
TxyCommand ParseTxyCommandLine(const std::vector<std::string>& words);

}  // namespace quorim::xfer
