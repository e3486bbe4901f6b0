// The caller's own logoff: the LOGOFF and LOGOFFYN statements. The session
// controller then sees the call over and runs the logoff accounting.
#pragma once

#include "node/caller_session.h"

namespace quorim::node {

// The logoff screen and the good-bye prompt with the minutes on line (for
// the graphical client, 2 seconds later, the disconnect packet), then the
// call ends: hung up after 3 seconds, unless the node was handed the
// line (/AC) or the call is local.
void LogOffCaller(CallerSession& s);

// "Log off now?" with Yes as the default; any answer but N logs off.
void ConfirmLogoff(CallerSession& s);

}  // namespace quorim::node
