/*
 * Maps the paths record onto its text fields and turns such a text into a usable directory.
 * Decoding keeps separators and drive letters as stored, so a caller passes a field through
 * ConfigDirectory before using it as a path.
 */
#include "common/records/system_paths.h"

#include <cerrno>
#include <vector>

#include "common/records/network_list.h"
#include "common/records/shared_file.h"
#include "common/base/text_util.h"
#include "platform/paths.h"

namespace quorim {

const rec::Layout<SystemPaths>& SystemPaths::Layout() {
  using P = SystemPaths;
  static const rec::Layout<P> l{"SystemPaths", kSystemPathsSize, {
      {"home", 0, 40, &P::home},
      {"script", 40, 40, &P::script},
      {"data", 80, 40, &P::data},
      {"net", 120, 40, &P::net},
      {"text", 160, 40, &P::text},
      {"control", 200, 40, &P::control},
      {"temp", 240, 40, &P::temp},
      {"database", 280, 40, &P::database},
      {"sysop", 320, 40, &P::sysop},
      {"fileIndex", 360, 40, &P::fileIndex},
  }};
  return l;
}

std::string ConfigDirectory(std::string_view text) {
  // Trimming comes first, so "  /bbs/net  " becomes "/bbs/net/" with no blanks before the slash.
  std::string dir = FromOutsidePath(Trim(text));
  if (dir.empty()) return dir;
  return WithSlash(dir);
}

}  // namespace quorim
