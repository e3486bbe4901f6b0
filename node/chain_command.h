// The chain command: every outside program the node hands the line to
// (doors, mailers, the auxiliary program) runs from CHAIN<ch>.CMD in the
// main directory through /bin/sh, with the caller's line as its standard
// input and output, while the node waits.
#pragma once

#include <string>
#include <vector>

#include "common/context/channel_context.h"
#include "node/caller_session.h"
#include "node/node_startup.h"  // ChainCommandPath
#include "platform/files.h"
#include "platform/process.h"

namespace quorim::node {

// RunChainCommand's answer to an empty command: the node program is to
// end (close the line and exit). Distinct from every exit status and from
// kNotStarted.
inline constexpr int kChainEndsNode = -3;

// Writes command with CR LF after it into CHAIN<ch>.CMD (a command may
// itself hold several CR LF lines); an empty command deletes the file.
IoStatus WriteChainCommand(const ChannelContext& ctx, const std::string& command);

struct ChainOptions {
  // Descriptors the program keeps open under the same numbers (a door told
  // the line's descriptor).
  std::vector<int> inheritFds;
};

// Writes the chain command and runs it with /bin/sh in the main directory
// (the system's program names map to its executables), the caller's line
// as standard input and output, and waits; then the console is cleared.
// A program that could not start or ended with a non-zero status is logged
// and the caller told so in a line; the session then goes on where it was.
// Returns the exit status, kNotStarted, or kChainEndsNode for an empty
// command (the file is deleted and nothing runs).
int RunChainCommand(CallerSession& s, const std::string& command, const ChainOptions& opt = {});

// The caller's line at a failed chain command.
inline constexpr char kProgramNotStarted[] = "That program could not be started.";
inline constexpr char kProgramFailed[] = "That program ended with an error.";

}  // namespace quorim::node
