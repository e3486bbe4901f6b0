/*
 * Maps the door record and opens the door list for reading only, treating a missing list as one
 * with no doors.
 */
#include "common/records/door_entry.h"

#include <cerrno>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<DoorEntry>& DoorEntry::Layout() {
  using D = DoorEntry;
  // The last field ends at 71 of 74 bytes; the rest is unmapped and survives only when encoding
  // over the old record.
  static const rec::Layout<D> l{"DoorEntry", kDoorEntrySize, {
      {"doorName", 0, 32, &D::doorName},
      {"doorCommand", 32, 32, &D::doorCommand},
      {"minimumSecurity", 64, 2, &D::minimumSecurity},
      {"accessLetter", 66, 1, &D::accessLetter},
      {"singleUser", 67, 2, &D::singleUser},
      {"creditCost", 69, 2, &D::creditCost},
  }};
  return l;
}

IoStatus OpenDoorConfig(const std::string& dir, rec::RecordFile& out, int64_t* count) {
  if (count) *count = 0;
  IoStatus s = OpenSharedRecords(dir, kDoorConfigFile, kDoorEntrySize, out, Access::kRead,
                                 Create::kNo);
  // Success here can leave out unopened, so check the count before reading.
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  if (count) *count = out.Count();
  return s;
}

}  // namespace quorim
