// The message store: every entry of every base is a MessageHeader record in
// <base>.DAT plus its text in <base>.BIN (database directory); the same
// header followed by its text is the entry of every network queue file
// (data directory). Serials come from DBSEQ.DAT.
//
// Every append is one write under MessageBaseLock: a base's text and header
// record, a queue's header and text, so two channels never interleave or
// share an end position, and the serial counter never hands out a number
// twice. Nobody goes on without the lock: a save that cannot take it fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/context/channel_context.h"
#include "common/records/message_header.h"
#include "common/services/locks.h"
#include "platform/files.h"

namespace quorim {

inline constexpr char kMessageSequenceFile[] = "DBSEQ.DAT";
inline constexpr char kSpoolQueueFile[] = "SPOOL.NET";
inline constexpr char kDistributionQueueFile[] = "DISTRIB.NET";
inline constexpr char kRecycleQueueFile[] = "RECYCLE.TMP";
inline constexpr int32_t kLastMessageSerial = 3999999;
// How long a save waits for MessageBaseLock before it gives up.
inline constexpr int64_t kMessageBaseLockTimeoutMs = 30000;

// "VALIDATE.<n>": the held posts of network n (0 = local posts).
std::string ValidationQueueFile(int network);

// True for a base name that may become a file name: 1 to 8 of A-Z, 0-9,
// "_" and "-" (any case). Names read from queue entries and links are
// checked with it before they become paths.
bool IsSafeDatabaseName(std::string_view name);

// Hands out the next serial of dataDir/DBSEQ.DAT: record 1 holds the next
// one (a missing or empty file starts at 1); 3999999 is followed by 1.
// Holds MessageBaseLock and a kernel lock on the file itself, so programs
// that do not share the lock words still never get the same serial.
IoStatus AllocateMessageSerial(const std::string& dataDir, SharedLocks& locks, int32_t& serial);

// Appends body to databaseDir/<baseName>.BIN and header (its bodyOffset and
// bodyLength set here, 1-based) as the next record of <baseName>.DAT, under
// MessageBaseLock; record gets the entry's number. The text is written
// before the record, so a crash between the two leaves only unused text.
IoStatus AppendMessageRecord(const std::string& databaseDir, const std::string& baseName,
                             SharedLocks& locks, MessageHeader& header, std::string_view body,
                             int64_t* record = nullptr);

// Appends header and body to the queue file path (created when missing) as
// one write under MessageBaseLock.
IoStatus AppendToQueueFile(const std::string& path, SharedLocks& locks,
                           const MessageHeader& header, std::string_view body);

// The bytes of one queue entry (its bodyLength is body's size).
std::vector<uint8_t> EncodeQueueEntry(const MessageHeader& header, std::string_view body);

struct QueuedMessage {
  MessageHeader header;
  std::string body;
};

// What a queue file's bytes hold. Entries are taken in order while a whole
// header fits (an entry with an empty text at the very end is read).
// `complete` is false when an entry has an impossible length or its text is
// cut short: `entries` then holds those before it and `badOffset` is where
// the bad entry starts, so the caller can keep the unread tail.
struct QueueContents {
  std::vector<QueuedMessage> entries;
  bool complete = true;
  size_t badOffset = 0;
};
QueueContents ParseQueue(std::span<const uint8_t> bytes);

// The queue file at path (a missing file is an empty queue).
IoStatus ReadQueueFile(const std::string& path, QueueContents& out);

// values[1..networkCount] = "" and then, from each "n=value" line of netFile
// with 1 <= n <= networkCount, values[n] = the text after "=" (a later line
// wins; the value is not trimmed). values[0] is unused.
std::vector<std::string> ParseDatabaseNetworks(std::string_view netFile, int networkCount);
// The same from databaseDir/<baseName>.NET (missing: no networks).
IoStatus LoadDatabaseNetworks(const std::string& databaseDir, const std::string& baseName,
                              int networkCount, std::vector<std::string>& values);

// Adds 1 to the download counter of entry record of databaseDir/<base>.DAT.
IoStatus IncrementDownloadCount(const std::string& databaseDir, const std::string& baseName,
                                SharedLocks& locks, int64_t record);

struct SaveMessageRequest {
  std::string toName;
  int32_t toUser = 0;  // in/out: the recipient after forwarding
  std::string toSystem;
  std::string title;
  int32_t fileSize = 0;
  std::string fileName;
  int32_t replyToSerial = 0;
  int32_t replyToSystem = 0;
  std::string filePath;
  int16_t toNetwork = 1;
  std::string dateText;   // "" = now
  int32_t timestamp = 0;  // 0 = now
  int32_t downloadCount = 0;
};

// Where a save went.
struct SaveMessageResult {
  bool stored = false;    // appended to the current base
  int64_t record = 0;     // its record number there
  std::string queuedTo;   // the queue file path, "" when not queued
};

// Saves body with ctx.header (whose from* fields the caller set) as a new
// entry of ctx.currentDatabase and queues it for the networks:
//  - the serial, the recipient (a private base on this system: a number past
//    the user count goes to user 1, the sysop; forwarding is followed), the
//    fields of a new entry, the date text and timestamp (now when not given);
//  - a text that is empty or over 32000 bytes is saved as one empty line;
//  - EMAIL and ONELINE: stored only when addressed to this system on network
//    1 and not forwarded elsewhere; queued otherwise. Other bases: stored,
//    then queued to SPOOL.NET, or VALIDATE.0 when the base asks for network
//    validation.
IoStatus SaveMessage(ChannelContext& ctx, SharedLocks& locks, SaveMessageRequest& request,
                     std::string body, SaveMessageResult* result = nullptr);

}  // namespace quorim
