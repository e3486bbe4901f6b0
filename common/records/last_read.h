// LastReadPointer: record n of <base>.QSC in the database directory is user
// n's pointer, one i32: the number of the last entry of the base the user has
// read. A missing record reads as 0.
//
// Quick scan: a base is out of a caller's quick scan when the pointer holds
// kQuickScanOff, a value no entry number reaches. Older files used 32760
// (and "32700 and above") for this, which a busy base's entry numbers do
// reach; such a value still reads as "off" while the base holds fewer than
// 32700 entries, and as an ordinary pointer once it holds more. The toggle
// always stores kQuickScanOff. Every reader of the marker goes through
// IsOutOfQuickScan / NormalizeLastReadPointer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr size_t kLastReadPointerSize = 4;
inline constexpr int32_t kQuickScanOff = 2000000000;
inline constexpr int32_t kLegacyQuickScanFrom = 32700;
inline constexpr int32_t kLegacyQuickScanOff = 32760;

struct LastReadPointer {
  int32_t pointer = 0;
  static const rec::Layout<LastReadPointer>& Layout();
};

// Whether a stored pointer takes the base out of the quick scan, for a base
// of entryCount entries. Negative values count as "off" too.
bool IsOutOfQuickScan(int32_t pointer, int64_t entryCount);

// The pointer a reader works with: kQuickScanOff when out of the quick scan,
// else the stored pointer.
int32_t NormalizeLastReadPointer(int32_t pointer, int64_t entryCount);

// The name of a base's pointer file: "<baseName>.QSC".
std::string LastReadFileName(const std::string& baseName);

// Opens databaseDir/<baseName>.QSC read/write (created when missing) and,
// when it holds fewer than userNumber records, appends zero records until it
// holds exactly userNumber: growth is serialised between processes and done
// by O_APPEND appends, so a pointer another channel writes meanwhile is never
// overwritten and two growers never add the same record twice. A longer file is left as it is. count gets the record count.
IoStatus OpenLastReadPointers(const std::string& databaseDir, const std::string& baseName,
                              int32_t userNumber, rec::RecordFile& out, int64_t* count = nullptr);

// User's pointer in an open .QSC file (0 when the record is missing).
IoStatus ReadLastReadPointer(const rec::RecordFile& file, int32_t userNumber, int32_t& pointer);
// Writes user's pointer (extending the file when needed).
IoStatus WriteLastReadPointer(rec::RecordFile& file, int32_t userNumber, int32_t pointer);

}  // namespace quorim
