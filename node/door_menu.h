// The door menu the script statement DOOR opens when it names no door: the
// doors of DOORS.CFG the caller may use, two to a line, with the
// single-user check and the credit cost.
#pragma once

#include <string>

#include "node/caller_session.h"

namespace quorim::node {

// Returns the chosen door's command line, or "" when there is none, the
// caller quit or carrier was lost. A single-user door in use on another
// channel, or one costing more credits than the caller has, brings the
// caller back to the list. The check and the channel's new activity (the
// door's name) are one step under a lock, so two channels never both start
// a single-user door.
std::string ChooseDoor(CallerSession& s);

}  // namespace quorim::node
