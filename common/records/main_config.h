// MainConfig: record 1 of MAIN.CFG in the main directory, 372 bytes, written
// by the configuration program. Offsets not declared are reserved and kept
// on rewrites. The file holds the two sysop passwords of its format, so it is
// always written mode 0600 and neither value is ever logged or shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kMainConfigFile[] = "MAIN.CFG";
inline constexpr size_t kMainConfigSize = 372;
// A remote caller's inactivity time-out is never shorter than this.
inline constexpr int32_t kMinimumInactivitySeconds = 90;

struct MainConfig {
  std::string systemName;        // 0 s40
  std::string sysopName;         // 40 s40
  int32_t inactivitySeconds = 0; // 80
  std::string phonePattern;      // 84 s24, InputLine "#" mode text
  int16_t screenBlankSeconds = 0;  // 133
  std::string maintenanceDate;   // 135 s6 "yymmdd"
  int16_t minimumFreeKb = 0;     // 141
  std::string timeZone;          // 143 s12
  int16_t creditsPerMinute = 0;  // 155
  int16_t aliasesAllowed = 0;    // 157
  int16_t remoteSysopLevel = 0;  // 159
  std::string newUserPassword;   // 161 s8 (secret)
  std::string systemPassword;    // 169 s16 (secret)
  int16_t newUserCredits = 0;    // 203
  std::string spaceDrives;       // 205 s5
  int16_t channels = 0;          // 210
  std::string closedFrom;        // 212 s5 "HH:MM"
  std::string closedUntil;       // 217 s5 "HH:MM"
  int16_t dialAttempts = 0;      // 222
  int16_t pollSeconds = 0;       // 224
  int16_t autopostSecurity = 0;  // 238
  int16_t emailSecurity = 0;     // 240
  int16_t emailFeatureSecurity1 = 0;  // 242
  int16_t emailFeatureSecurity2 = 0;  // 244
  int16_t mailListSecurity = 0;  // 246
  int16_t emailFeatureSecurity3 = 0;  // 248
  float downloadRatio = 0;       // 250 single
  int16_t altNewUserSecurity = 0;  // 288
  int16_t altNewUserMinutes = 0;   // 290
  int16_t qwkLimit = 0;          // 292
  int16_t waitOption = 0;        // 294
  int16_t newUserSecurity = 0;   // 298
  int16_t newUserMinutes = 0;    // 300
  int16_t timeBankLimit = 0;     // 314
  int16_t menuOption = 0;        // 316
  std::string qwkId;             // 318 s6
  int16_t uploadOption = 0;      // 324
  int16_t drawInputFields = 0;   // 326
  int16_t showBaseNetworks = 0;  // 328
  int16_t logoffBatch = 0;       // 330
  int16_t answerRings = 0;       // 332
  int16_t newUserFeedback = 0;   // 336
  int16_t uploadScan = 0;        // 338
  int16_t callBackSecurity = 0;  // 342
  int16_t callBackMinutes = 0;   // 344
  int16_t offerVotes = 0;        // 346
  int16_t directLink = 0;        // 348
  int16_t creditsPerPost = 0;    // 350
  int16_t creditsPerUploadKb = 0;    // 352
  int16_t creditsPerDownloadKb = 0;  // 354
  int16_t fileOption = 0;        // 358
  int16_t detectFidoCallers = 0; // 360
  // Non-zero: a caller announcing the live link (byte 204 at answer) is
  // handed to it; 0 (the default) keeps the line at the login.
  int16_t liveLinkAllowed = 0;   // 362, a reserved word of the format
  int16_t uploadNameCheck = 0;   // 366
  int16_t networkOptions = 0;    // 368: 1 post into bases, 2 detached toss, 4 UUCP waits
  int16_t sysopKeysLocalOnly = 0;  // 370

  static const rec::Layout<MainConfig>& Layout();
};

// The networkOptions bits.
inline constexpr int16_t kNetworkPostIntoBases = 1;
inline constexpr int16_t kNetworkDetachedToss = 2;
inline constexpr int16_t kNetworkUucpWaitsForCallers = 4;

// Loads record 1 of MAIN.CFG in dir ("" = current directory, else ending in
// "/"). A missing or empty file gives a zero record; in both cases
// inactivitySeconds below 90 is raised to 90 in out (never in the file).
// Fails only when the file exists and cannot be read.
IoStatus LoadMainConfigFile(const std::string& dir, MainConfig& out);

// Opens MAIN.CFG in dir read/write as a record file (kept as it is when
// present; not created). count gets its record count.
IoStatus OpenMainConfig(const std::string& dir, rec::RecordFile& out, int64_t* count = nullptr);

// Rewrites record 1: reads the file's record afresh (values as stored, no
// load rules), lets change alter it, and replaces the file through a
// temporary copy with mode 0600. Reserved bytes and any bytes after record 1
// are kept; a missing file is created.
IoStatus UpdateMainConfig(const std::string& dir, const std::function<void(MainConfig&)>& change);

}  // namespace quorim
