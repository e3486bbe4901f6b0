// LISTCALLERS: the recent callers (CALLERS.LST) and network connections
// (NETCALLS.LST) of the data directory.
#pragma once

#include "node/caller_session.h"

namespace quorim::node {

// Each list that is not empty: whole when lineCount is 0 or covers it,
// else its last lineCount lines.
void ListCallers(CallerSession& s, int lineCount);

}  // namespace quorim::node
