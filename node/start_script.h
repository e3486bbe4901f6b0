// The session body of a logged-in caller: the start script (when the
// session has not run it yet, resumeKind 0), then the function-block
// menus. The menus are not built yet: in their place the session shows the
// menu file of the block it would continue with when no start script ran
// (a resumed session, a board without a start script) or when the script
// named a block with EXIT, and then ends.
#pragma once

#include <string>

#include "node/caller_session.h"
#include "node/script_interpreter.h"

namespace quorim::node {

// Returns "" after a normal end, else why the session could not start.
std::string RunStartScriptAndMenus(CallerSession& s, ScriptInterpreter& scripts);

}  // namespace quorim::node
