// UserIndexEntry: record n of USERFILE.IDX in the data directory describes
// user n, 82 bytes. A deleted user keeps the realName and gets the handle
// kDeletedHandle, which marks a record number free for the next sign-up.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kUserIndexFile[] = "USERFILE.IDX";
inline constexpr size_t kUserIndexEntrySize = 82;
inline constexpr char kDeletedHandle[] = "!-*<DELETED>*-!";

struct UserIndexEntry {
  std::string realName;    // 0 s40
  std::string handle;      // 40 s40, or kDeletedHandle
  int16_t userNumber = 0;  // 80, record number in USERFILE.DAT

  bool deleted() const { return handle == kDeletedHandle; }
  static const rec::Layout<UserIndexEntry>& Layout();
};

// Opens USERFILE.IDX in dataDir read/write (created when missing).
IoStatus OpenUserIndex(const std::string& dataDir, rec::RecordFile& out, int64_t* count = nullptr);

}  // namespace quorim
