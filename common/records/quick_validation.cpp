/*
 * Reads the profiles of QUICKVAL.CFG into a vector in file order, decoding each 8-byte record
 * through the layout.
 */
#include "common/records/quick_validation.h"

#include <cerrno>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<QuickValidationProfile>& QuickValidationProfile::Layout() {
  using Q = QuickValidationProfile;
  static const rec::Layout<Q> l{"QuickValidationProfile", kQuickValidationSize, {
      {"securityLevel", 0, 2, &Q::securityLevel},
      {"dailyTimeLimit", 2, 2, &Q::dailyTimeLimit},
      {"accessFlags", 4, 4, &Q::accessFlags},
  }};
  return l;
}

IoStatus ReadQuickValidationProfiles(const std::string& dir,
                                     std::vector<QuickValidationProfile>& out) {
  out.clear();
  rec::RecordFile f;
  if (IoStatus s = OpenSharedRecords(dir, kQuickValidationFile, kQuickValidationSize, f); !s) return s;
  // The number of profiles is the file length \ 8: a cut-short last
  // record is none.
  const int64_t count = f.Count();
  // Records are numbered from 1, so profile k ends up at out[k - 1].
  for (int64_t k = 1; k <= count; ++k) {
    QuickValidationProfile p;
    IoStatus s = f.Read(k, p);
    // EBADMSG on the last record just ends the list. Any other failure is returned, with the
    // profiles read before it left in out.
    if (!s && k == count && s.error == EBADMSG) break;
    if (!s) return s;
    out.push_back(p);
  }
  return IoStatus::Ok();
}

}  // namespace quorim
