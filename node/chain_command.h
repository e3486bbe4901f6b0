// The chain command: every outside program the node hands the line to
// (doors, mailers, the auxiliary program) runs from CHAIN<ch>.CMD in the
// main directory through /bin/sh, with the caller's line as its standard
// input and output, while the node waits.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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

// CHAIN<ch>.RUN in the main directory: there while a chained program runs.
// RunChainCommand creates it and takes its whole-file lock before the
// program starts, and the program inherits the locked descriptor; the file
// is deleted and the lock let go when the program has returned. So a node
// that finds the file at start-up knows its predecessor died inside a
// chained program, and the lock stays held while that program (or anything
// it started that kept the descriptor) still runs on the line.
std::string ChainRunningPath(const ChannelContext& ctx);

// At start-up, before the line is opened: whether the last node on the
// channel ended inside a chained program (CHAIN<ch>.RUN is there). If so it
// waits until that program has ended (said once through say when it must
// wait), so the line is never read by two at once, then deletes the file.
bool ClearChainRunning(const ChannelContext& ctx, const std::function<void(std::string_view)>& say);

// The caller's line at a failed chain command.
inline constexpr char kProgramNotStarted[] = "That program could not be started.";
inline constexpr char kProgramFailed[] = "That program ended with an error.";

}  // namespace quorim::node
