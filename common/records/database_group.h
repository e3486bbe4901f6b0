// DatabaseGroup: one group (topic) of bases, a 128-byte record of
// DBGROUP.CFG in the main directory (records from 1); its bases are the
// DATABASE.CFG records firstRecord..lastRecord that carry its letter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kDatabaseGroupFile[] = "DBGROUP.CFG";
inline constexpr size_t kDatabaseGroupSize = 128;

struct DatabaseGroup {
  std::string groupKind;    // 0 s1, "F" for file areas; not read by the node
  std::string groupLetter;  // 1 s1
  std::string title;        // 2 s65
  std::string reserved1;    // 67 s2, blank
  int32_t firstRecord = 0;  // 69, first DATABASE.CFG record of the group
  int32_t lastRecord = 0;   // 73
  std::string reserved2;    // 77 s51, blank

  static const rec::Layout<DatabaseGroup>& Layout();
};

// Opens DBGROUP.CFG in dir (created when missing).
IoStatus OpenDatabaseGroups(const std::string& dir, rec::RecordFile& out, int64_t* count = nullptr);

}  // namespace quorim
