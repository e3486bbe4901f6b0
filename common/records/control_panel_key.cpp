/*
 * Fetches a single key record by number, opening the file anew on each call. The result is blanked
 * first, so the early returns for a bad number, a missing file or a short file all hand back a
 * blank key with success.
 */
#include "common/records/control_panel_key.h"

#include <cerrno>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<ControlPanelKey>& ControlPanelKey::Layout() {
  using K = ControlPanelKey;
  static const rec::Layout<K> l{"ControlPanelKey", kControlPanelKeySize, {
      {"label", 0, 16, &K::label},
      {"command", 16, 60, &K::command},
  }};
  return l;
}

IoStatus ReadControlPanelKey(const std::string& dir, int n, ControlPanelKey& out) {
  out = ControlPanelKey{};
  if (n < 1 || n > kControlPanelKeys) return IoStatus::Ok();
  rec::RecordFile f;
  IoStatus s = OpenSharedRecords(dir, kControlPanelFile, kControlPanelKeySize, f, Access::kRead,
                                 Create::kNo);
  // Errors other than a missing file still reach the caller.
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  if (n > f.Count()) return IoStatus::Ok();
  return f.Read(n, out);
}

}  // namespace quorim
