/*
 * Reads and rewrites the main configuration record, using one table that ties each field to its
 * place in the bytes. ReadStored fetches the file's bytes along with the decoded record.
 * LoadMainConfigFile adds the minimum time-out for readers, while UpdateMainConfig takes the
 * stored values as they are, applies the caller's change and encodes the result over the same
 * bytes.
 */
#include "common/records/main_config.h"

#include <cerrno>
#include <vector>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<MainConfig>& MainConfig::Layout() {
  using M = MainConfig;
  // Each row holds a name, an offset, a width in bytes and the member. Rows need not touch:
  // phonePattern ends at 84 + 24 = 108 and the next field starts at 133, so bytes 108 to 132
  // belong to no field.
  static const rec::Layout<M> l{"MainConfig", kMainConfigSize, {
      {"systemName", 0, 40, &M::systemName},
      {"sysopName", 40, 40, &M::sysopName},
      {"inactivitySeconds", 80, 4, &M::inactivitySeconds},
      {"phonePattern", 84, 24, &M::phonePattern},
      {"screenBlankSeconds", 133, 2, &M::screenBlankSeconds},
      {"maintenanceDate", 135, 6, &M::maintenanceDate},
      {"minimumFreeKb", 141, 2, &M::minimumFreeKb},
      {"timeZone", 143, 12, &M::timeZone},
      {"creditsPerMinute", 155, 2, &M::creditsPerMinute},
      {"aliasesAllowed", 157, 2, &M::aliasesAllowed},
      {"remoteSysopLevel", 159, 2, &M::remoteSysopLevel},
      {"newUserPassword", 161, 8, &M::newUserPassword},
      {"systemPassword", 169, 16, &M::systemPassword},
      {"newUserCredits", 203, 2, &M::newUserCredits},
      {"spaceDrives", 205, 5, &M::spaceDrives},
      {"channels", 210, 2, &M::channels},
      {"closedFrom", 212, 5, &M::closedFrom},
      {"closedUntil", 217, 5, &M::closedUntil},
      {"dialAttempts", 222, 2, &M::dialAttempts},
      {"pollSeconds", 224, 2, &M::pollSeconds},
      {"autopostSecurity", 238, 2, &M::autopostSecurity},
      {"emailSecurity", 240, 2, &M::emailSecurity},
      {"emailFeatureSecurity1", 242, 2, &M::emailFeatureSecurity1},
      {"emailFeatureSecurity2", 244, 2, &M::emailFeatureSecurity2},
      {"mailListSecurity", 246, 2, &M::mailListSecurity},
      {"emailFeatureSecurity3", 248, 2, &M::emailFeatureSecurity3},
      {"downloadRatio", 250, 4, &M::downloadRatio},
      {"altNewUserSecurity", 288, 2, &M::altNewUserSecurity},
      {"altNewUserMinutes", 290, 2, &M::altNewUserMinutes},
      {"qwkLimit", 292, 2, &M::qwkLimit},
      {"waitOption", 294, 2, &M::waitOption},
      {"newUserSecurity", 298, 2, &M::newUserSecurity},
      {"newUserMinutes", 300, 2, &M::newUserMinutes},
      {"timeBankLimit", 314, 2, &M::timeBankLimit},
      {"menuOption", 316, 2, &M::menuOption},
      {"qwkId", 318, 6, &M::qwkId},
      {"uploadOption", 324, 2, &M::uploadOption},
      {"drawInputFields", 326, 2, &M::drawInputFields},
      {"showBaseNetworks", 328, 2, &M::showBaseNetworks},
      {"logoffBatch", 330, 2, &M::logoffBatch},
      {"answerRings", 332, 2, &M::answerRings},
      {"newUserFeedback", 336, 2, &M::newUserFeedback},
      {"uploadScan", 338, 2, &M::uploadScan},
      {"callBackSecurity", 342, 2, &M::callBackSecurity},
      {"callBackMinutes", 344, 2, &M::callBackMinutes},
      {"offerVotes", 346, 2, &M::offerVotes},
      {"directLink", 348, 2, &M::directLink},
      {"creditsPerPost", 350, 2, &M::creditsPerPost},
      {"creditsPerUploadKb", 352, 2, &M::creditsPerUploadKb},
      {"creditsPerDownloadKb", 354, 2, &M::creditsPerDownloadKb},
      {"fileOption", 358, 2, &M::fileOption},
      {"detectFidoCallers", 360, 2, &M::detectFidoCallers},
      {"liveLinkAllowed", 362, 2, &M::liveLinkAllowed},
      {"uploadNameCheck", 366, 2, &M::uploadNameCheck},
      {"networkOptions", 368, 2, &M::networkOptions},
      {"sysopKeysLocalOnly", 370, 2, &M::sysopKeysLocalOnly},
  }};
  return l;
}

namespace {

// The stored bytes of the file (empty when missing) and record 1 decoded.
IoStatus ReadStored(const std::string& path, std::string& bytes, MainConfig& out) {
  // Reset first, so that a missing or empty file yields the defaults and not what the caller had
  // in the record.
  out = MainConfig{};
  IoStatus s = ReadFile(path, bytes);
  // A missing file counts as an empty one, so both callers go on with a zero record instead of an
  // error.
  if (!s && s.error == ENOENT) {
    bytes.clear();
    return IoStatus::Ok();
  }
  if (!s || bytes.empty()) return s;
  // A short file is padded with zeros to a full record before decoding. With 212 bytes, channels
  // at 210 is still read in full and closedFrom at 212 comes out empty.
  std::vector<uint8_t> rec(kMainConfigSize, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kMainConfigSize), rec.begin());
  rec::Decode(MainConfig::Layout(), rec, out);
  // Reported only after decoding, so the caller gets the error together with the fields that could
  // be read.
  if (bytes.size() < kMainConfigSize) return IoStatus::Fail(EBADMSG, "read (cut short)", path);
  return IoStatus::Ok();
}

}  // namespace

IoStatus LoadMainConfigFile(const std::string& dir, MainConfig& out) {
  std::string bytes;
  IoStatus s = ReadStored(SharedFilePath(dir, kMainConfigFile), bytes, out);
  // Applied whatever the status is, so that even after a failed read out holds a time-out of at
  // least 90 seconds.
  if (out.inactivitySeconds < kMinimumInactivitySeconds) {
    out.inactivitySeconds = kMinimumInactivitySeconds;
  }
  return s;
}

IoStatus OpenMainConfig(const std::string& dir, rec::RecordFile& out, int64_t* count) {
  // With Create::kNo a missing file is not made here; only UpdateMainConfig creates one.
  IoStatus s = OpenSharedRecords(dir, kMainConfigFile, kMainConfigSize, out, Access::kReadWrite,
                                 Create::kNo);
  if (s && count) *count = out.Count();
  return s;
}

IoStatus UpdateMainConfig(const std::string& dir,
                          const std::function<void(MainConfig&)>& change) {
  const std::string path = SharedFilePath(dir, kMainConfigFile);
  std::string bytes;
  MainConfig cfg;
  // ReadStored is used and not LoadMainConfigFile, because a stored time-out of 30 would otherwise
  // be written back as 90.
  IoStatus s = ReadStored(path, bytes, cfg);
  if (!s && s.error != EBADMSG) return s;  // a cut-short record gets completed
  change(cfg);
  // Only ever lengthens the buffer, so bytes after the record survive. It must come before the
  // span is taken, since resizing can move the string's storage.
  if (bytes.size() < kMainConfigSize) bytes.resize(kMainConfigSize, '\0');
  std::span<uint8_t> rec(reinterpret_cast<uint8_t*>(bytes.data()), kMainConfigSize);
  // Encoding into the bytes just read, not into a fresh buffer, is what keeps the reserved bytes.
  rec::Encode(MainConfig::Layout(), cfg, rec);
  return RewriteFile(path, bytes, 0600);
}

}  // namespace quorim
