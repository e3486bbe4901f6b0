#include "node/start_script.h"

#include "common/base/file_util.h"
#include "node/session_controller.h"
#include "platform/paths.h"

namespace quorim::node {

std::string RunStartScriptAndMenus(CallerSession& s, ScriptInterpreter& scripts,
                                   CallerMenus& menus) {
  scripts.BeginCall();
  menus.BeginCall();
  const std::string start = s.ctx.functionBlockName;
  if (s.resumeKind == 0 &&
      GetFileSize(ResolvePath(s.ctx.scriptDir + start + ".T")) > 0) {
    scripts.RunScript(start);
  }
  // From here a resumed session goes to the menus, not the script again.
  s.resumeKind = 1;
  if (!s.keys.CheckCarrier()) return "";
  menus.Run();
  return "";
}

}  // namespace quorim::node
