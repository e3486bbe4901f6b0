// DatabaseDefinition: one message base or file area, a 131-byte record of
// DATABASE.CFG in the main directory (records from 1).
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kDatabaseConfigFile[] = "DATABASE.CFG";
inline constexpr size_t kDatabaseDefinitionSize = 131;

struct DatabaseDefinition {
  std::string baseName;           // 0 s8, stem of <base>.DAT/.BIN/.QSC/.NET/.FDX
  std::string path;               // 8 s32, file area directory; empty for a message base
  std::string title;              // 40 s32
  int16_t privateArea = 0;        // 72, 1 = private base
  std::string groupLetter;        // 74 s1
  int16_t maxMessages = 0;        // 75
  int16_t readSecurity = 0;       // 77
  int16_t writeSecurity = 0;      // 79
  int16_t minimumAge = 0;         // 81
  int32_t accessFlagMask = 0;     // 83, bit k = letter 65 + k; 0 = none
  int16_t taglineFile = 0;        // 87, TAGLINE.<n>; 0 = none
  int16_t nameMode = 0;           // 89, 1 realName, 2 anonymous, else handles
  int16_t randomTitleFile = 0;    // 91, RNDTITLE.<n>; 0 = none
  int16_t offlineConference = 0;  // 93
  int16_t moderatorUser = 0;      // 95, 0 = none
  int16_t networkValidation = 0;  // 97
  int16_t fileRequestsAllowed = 0;  // 99
  int16_t cdRomArea = 0;          // 101, 1 = files on a CD-ROM
  std::string reservedText;       // 103 s28, reserved: blank

  bool isFileArea() const { return !path.empty(); }
  static const rec::Layout<DatabaseDefinition>& Layout();
};

// Opens DATABASE.CFG in dir read/write (created when missing).
IoStatus OpenDatabaseConfig(const std::string& dir, rec::RecordFile& out, int64_t* count = nullptr);

}  // namespace quorim
