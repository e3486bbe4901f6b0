// The session body of a logged-in caller: the start script (when the
// session has not run it yet, resumeKind 0), then the function-block
// menus from the block the script named (or the resumed session's block)
// until the call ends.
#pragma once

#include <string>

#include "node/caller_session.h"
#include "node/caller_menus.h"
#include "node/script_interpreter.h"

namespace quorim::node {

// Returns "" after a normal end, else why the session could not start.
std::string RunStartScriptAndMenus(CallerSession& s, ScriptInterpreter& scripts,
                                   CallerMenus& menus);

}  // namespace quorim::node
