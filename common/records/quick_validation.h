// QuickValidationProfile: record k of QUICKVAL.CFG in the main directory is
// profile k, 8 bytes, written by tconfig. The user editor's Z key gives a
// user a profile's level, daily time and access letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kQuickValidationFile[] = "QUICKVAL.CFG";
inline constexpr size_t kQuickValidationSize = 8;
// Profiles 1 to 9 can be applied (one key each).
inline constexpr int kQuickValidationKeys = 9;

struct QuickValidationProfile {
  int16_t securityLevel = 0;   // 0
  int16_t dailyTimeLimit = 0;  // 2, minutes per day
  int32_t accessFlags = 0;     // 4, bit k = letter 65 + k

  static const rec::Layout<QuickValidationProfile>& Layout();
};

// Reads every profile of QUICKVAL.CFG in dir (shared read and write; a
// missing file is created empty). A short last record is not a profile.
IoStatus ReadQuickValidationProfiles(const std::string& dir,
                                     std::vector<QuickValidationProfile>& out);

}  // namespace quorim
