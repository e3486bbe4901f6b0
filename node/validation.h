// The moderators' validation of held posts: VALIDATE.0 (local posts of
// bases that ask for validation) and VALIDATE.<n> (network n's posts, from
// the network programs). Approved entries go to SPOOL.NET or DISTRIB.NET,
// skipped ones back to the queue.
//
// A pass takes the queue over by renaming it under MessageBaseLock, so a post
// that arrives meanwhile waits in a new queue and is merged back after the
// kept entries; whatever happens (a bad entry, a dropped carrier) the entries
// not yet decided are kept and the busy flag BT<ch>.FLG is removed.
#pragma once

#include "node/caller_session.h"

namespace quorim::node {

void ValidateMessages(CallerSession& s);

}  // namespace quorim::node
