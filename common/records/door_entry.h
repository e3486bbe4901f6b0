// DoorEntry: one door of the door menu, a 74-byte record of DOORS.CFG in the
// main directory (records from 1, in menu order).
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kDoorConfigFile[] = "DOORS.CFG";
inline constexpr size_t kDoorEntrySize = 74;

struct DoorEntry {
  std::string doorName;         // 0 s32, shown (first 20) and set as the activity
  std::string doorCommand;      // 32 s32, the command line the door runs with
  int16_t minimumSecurity = 0;  // 64
  std::string accessLetter;     // 66 s1, blank or NUL: none
  int16_t singleUser = 0;       // 67, non-zero: one channel at a time
  int16_t creditCost = 0;       // 69, credits per use
  // 71: three reserved bytes, kept on rewrites

  static const rec::Layout<DoorEntry>& Layout();
};

// Opens DOORS.CFG in dir for reading (a missing file: count 0, not open).
IoStatus OpenDoorConfig(const std::string& dir, rec::RecordFile& out, int64_t* count = nullptr);

}  // namespace quorim
