// The caller's flag letters (A..Z in the record's 26-character field), as
// the SETFLAGS statement and the settings menu switch them.
#pragma once

#include <string>

#include "node/caller_session.h"

namespace quorim::node {

// Sets, clears or toggles flag letter of the caller's record: letter is
// upper-cased and must be one letter A..Z, else nothing happens; mode
// (case ignored) "ON" sets it, "OFF" clears it, "FF" toggles it, anything
// else changes nothing. The record is reread and written back under the
// user file's lock (also when unchanged) and the caller's settings are
// applied again. Nothing happens without a caller on (ctx.userNumber 0).
void SetUserFlag(CallerSession& s, const std::string& letter, const std::string& mode);

}  // namespace quorim::node
