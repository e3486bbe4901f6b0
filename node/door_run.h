// Running a door for the caller: the drop files and the resume point, the
// command line's macros, the log line, and the chain command with the
// caller's line as the door's standard input and output.
//
// Macros (each replaced at its first occurrence in the sysop's text only;
// text a value brings in is never searched again):
//   %1 the channel        %2 the COM port (less 64 above 64)
//   %3 the connect speed  %4 the flow control ("off", "on", "slow")
//   %9 the caller's two door-macro fields
//   %C the descriptor of the caller's line, open in the door (0 locally)
//   %W the channel's work directory (ending in "/"), where the drop files are
//   %M the main directory (ending in "/"); a command holding %M also gets the drop files
//      there, while no other channel's door has its own there
// Every value goes into the line quoted as one word for /bin/sh.
#pragma once

#include <string>

#include "common/context/channel_context.h"
#include "node/caller_session.h"

namespace quorim::node {

struct ExpandedDoorCommand {
  std::string text;
  bool mainDirectoryCopies = false;  // %M was there
};

// The macros of command filled in from ctx (see above). lineFd is the
// descriptor %C names.
ExpandedDoorCommand ExpandDoorMacros(const ChannelContext& ctx, const std::string& command,
                                     int lineFd);

// The descriptor of the caller's line that a door is given (-1 locally,
// where the door shares the console's terminal).
int DoorLineFd(const ChannelContext& ctx);

// Runs commandLine as a door: drop files and resume point, the macros
// (commandLine is left holding the expanded text), the log line
// "Door: <command> (from <name>.FB|.T)", then the chain command with the
// line's descriptor kept open for %C. The chain command logs and tells a
// door that could not start or failed; the session goes on where it was.
// A door asking for the main directory's drop files while another
// channel's door has its own there does not run: the caller is told.
// Returns the door's exit status, or kNotStarted.
int RunDoor(CallerSession& s, std::string& commandLine);

// The sysop's Shift-F5: the command processor comspec run as a door, for a
// caller at the sysop's level (255) only; anyone else would be handed a
// shell on the board's files by one key press. A refusal is logged and
// the caller told. Returns RunDoor's result, or kNotStarted.
int RunCommandProcessorDoor(CallerSession& s, const std::string& comspec);

inline constexpr char kShellDoorRefused[] = "The command processor is only for the sysop.";

inline constexpr char kDoorMainDirectoryBusy[] =
    "That door is in use on another line; please try again in a few minutes.";

}  // namespace quorim::node
