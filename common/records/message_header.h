// MessageHeader: one entry of a base, 582 bytes. Record n of <base>.DAT in
// the database directory is entry n (records are only appended); the texts
// follow one another in <base>.BIN. A queue file entry is the same header
// followed directly by bodyLength bytes of text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr size_t kMessageHeaderSize = 582;
// Longest text a queue entry may carry.
inline constexpr int32_t kMaxQueuedBodyLength = 32000;
// markFlags bit of the reader's mark.
inline constexpr int32_t kReaderMarkFlag = 16384;

struct MessageHeader {
  int32_t fromUser = 0;           // 0
  int32_t toUser = 0;             // 4, 0 = public
  std::string fromName;           // 8 s40
  std::string toName;             // 48 s40
  std::string fromAddress;        // 88 s80
  std::string toAddress;          // 168 s80
  int16_t fromNetwork = 0;        // 248
  int16_t toNetwork = 0;          // 250
  int32_t timestamp = 0;          // 252, seconds since 1970 local time
  int32_t serial = 0;             // 256, 1..3999999
  int32_t replyToSerial = 0;      // 260
  int32_t replyToSystem = 0;      // 264
  std::string title;              // 268 s64
  int16_t deleted = 0;            // 332, non-zero = deleted
  std::string dateText;           // 334 s40
  int32_t flags = 0;              // 374
  int32_t fileSize = 0;           // 378
  std::string fileName;           // 382 s12
  std::string filePath;           // 394 s64
  int32_t markFlags = 0;          // 458
  int32_t counter = 0;            // 462, downloads of a file entry
  int32_t networkSub = 0;         // 466
  std::string baseName;           // 470 s8, upper case
  int32_t bodyOffset = 0;         // 478, 1-based position in <base>.BIN
  int32_t bodyLength = 0;         // 482
  int16_t importNetwork = 0;      // 486
  // 488: two reserved bytes, never written (kept on rewrites)
  int32_t receivedFromSystem = 0; // 490
  std::string reservedText1;      // 494 s24, reserved: blank
  std::string reservedText2;      // 518 s64, reserved: blank

  static const rec::Layout<MessageHeader>& Layout();
};

// Opens databaseDir/<baseName>.DAT read/write with 582-byte records (created
// when missing). count gets the number of entries.
IoStatus OpenBaseHeaders(const std::string& databaseDir, const std::string& baseName,
                         rec::RecordFile& out, int64_t* count = nullptr);

// Opens databaseDir/<baseName>.BIN read/write for byte access (created when
// missing). length gets its length in bytes.
IoStatus OpenBaseBodies(const std::string& databaseDir, const std::string& baseName, File& out,
                        int64_t* length = nullptr);

}  // namespace quorim
