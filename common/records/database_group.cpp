/*
 * Maps the 128-byte group record and opens its file, handing back the open RecordFile and, on
 * request, the number of groups.
 */
#include "common/records/database_group.h"

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<DatabaseGroup>& DatabaseGroup::Layout() {
  using G = DatabaseGroup;
  // Both reserved blocks are mapped as text, so the fields cover the whole record, up to 77 + 51 =
  // 128.
  static const rec::Layout<G> l{"DatabaseGroup", kDatabaseGroupSize, {
      {"groupKind", 0, 1, &G::groupKind},
      {"groupLetter", 1, 1, &G::groupLetter},
      {"title", 2, 65, &G::title},
      {"reserved1", 67, 2, &G::reserved1},
      {"firstRecord", 69, 4, &G::firstRecord},
      {"lastRecord", 73, 4, &G::lastRecord},
      {"reserved2", 77, 51, &G::reserved2},
  }};
  return l;
}

IoStatus OpenDatabaseGroups(const std::string& dir, rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(dir, kDatabaseGroupFile, kDatabaseGroupSize, out);
  // Left untouched when the open fails, so test the status before using the count.
  if (s && count) *count = out.Count();
  return s;
}

}  // namespace quorim
