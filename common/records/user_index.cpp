/*
 * Maps the 82-byte index record onto its struct and opens the file of such records. The open
 * passes on the failure status unchanged and writes count only when it succeeds.
 */
#include "common/records/user_index.h"

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<UserIndexEntry>& UserIndexEntry::Layout() {
  using E = UserIndexEntry;
  static const rec::Layout<E> l{"UserIndexEntry", kUserIndexEntrySize, {
      {"realName", 0, 40, &E::realName},
      {"handle", 40, 40, &E::handle},
      {"userNumber", 80, 2, &E::userNumber},
  }};
  return l;
}

IoStatus OpenUserIndex(const std::string& dataDir, rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(dataDir, kUserIndexFile, kUserIndexEntrySize, out);
  if (s && count) *count = out.Count();
  return s;
}

}  // namespace quorim
