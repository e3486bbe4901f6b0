/*
 * Writes entries into bases and network queue files, and reads queues and network lists back.
 * SaveMessage is the main path: it takes a serial, settles the recipient, completes ctx.header,
 * then hands header and text to AppendMessageRecord, AppendToQueueFile or both. Each of those
 * writers takes MessageBaseLock itself, so it can be called alone, and inside SaveMessage it takes
 * the lock again under the outer hold. Base names are checked before they become part of a path.
 */
#include "common/messages/message_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/base/dates.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/shared_file.h"
#include "common/records/user_record.h"
#include "platform/file_lock.h"
#include "platform/record.h"

namespace quorim {

namespace {

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The guard tries for the lock when it is built; this only turns a miss into EBUSY. The guard must
// live in the caller, for as long as the lock is needed.
IoStatus TakeBaseLock(SharedLockGuard& guard, std::string_view what) {
  if (guard.ok()) return IoStatus::Ok();
  return IoStatus::Fail(EBUSY, "take the message base lock to", what);
}

std::string BaseFile(const std::string& databaseDir, const std::string& baseName,
                     std::string_view ext) {
  std::string dir = databaseDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return SharedFilePath(dir, ToUpperAscii(Trim(baseName)) + std::string(ext));
}

IoStatus CheckBaseName(const std::string& baseName) {
  if (IsSafeDatabaseName(Trim(baseName))) return IoStatus::Ok();
  return IoStatus::Fail(EINVAL, "use the base name", baseName);
}

// Compares exactly, so the name must already be trimmed and in upper case, as SaveMessage passes
// it.
bool IsLocalOnlyBase(std::string_view baseName) {
  return baseName == "EMAIL" || baseName == "ONELINE";
}

}  // namespace

std::string ValidationQueueFile(int network) { return "VALIDATE." + FormatInteger(network); }

// Letters and digits are tested by range, so the locale has no say. With no dot or slash accepted,
// a name cannot bring its own extension or directory.
bool IsSafeDatabaseName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

IoStatus AllocateMessageSerial(const std::string& dataDir, SharedLocks& locks, int32_t& serial) {
  const std::string path = SharedFilePath(dataDir, kMessageSequenceFile);
  SharedLockGuard guard(locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
  if (IoStatus s = TakeBaseLock(guard, path); !s) return s;
  File f;
  if (IoStatus s = OpenShared(path, Access::kReadWrite, Create::kIfMissing, f); !s) return s;
  // Locked before the read, so that reading the counter and writing the next value are one step
  // for other programs that lock the file.
  if (IoStatus s = WholeFileLock::LockDescriptor(f.fd(), path); !s) return s;
  uint8_t b[4] = {0, 0, 0, 0};
  size_t got = 0;
  if (IoStatus s = ReadAt(f.fd(), 0, b, got, path); !s) return s;
  // A new file gives got = 0, so serial 1 is handed out and 2 is written.
  int32_t next = got == 4 ? rec::GetI32(b) : 1;
  // A counter outside the serial range (a damaged file) starts again at 1.
  if (next < 1 || next > kLastMessageSerial) next = 1;
  // Set before the write, so the caller may use it only when the returned status is ok.
  serial = next;
  // With 3999998 read, 3999999 is stored; with 3999999 read, 1 is.
  rec::PutI32(b, next + 1 > kLastMessageSerial ? 1 : next + 1);
  return WriteAt(f.fd(), 0, b, path);
}

IoStatus AppendMessageRecord(const std::string& databaseDir, const std::string& baseName,
                             SharedLocks& locks, MessageHeader& header, std::string_view body,
                             int64_t* record) {
  if (IoStatus s = CheckBaseName(baseName); !s) return s;
  const std::string base = ToUpperAscii(Trim(baseName));
  SharedLockGuard guard(locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
  if (IoStatus s = TakeBaseLock(guard, base + ".BIN"); !s) return s;

  File bin;
  int64_t length = 0;
  if (IoStatus s = OpenBaseBodies(databaseDir, base, bin, &length); !s) return s;
  // bodyOffset and bodyLength are 32-bit fields. The test comes before the write, so a refused
  // text leaves the file as it was.
  if (length + static_cast<int64_t>(body.size()) > INT32_MAX) {
    return IoStatus::Fail(EFBIG, "grow the texts of", base);
  }
  if (IoStatus s = WriteAt(bin.fd(), length, Bytes(body), base + ".BIN"); !s) return s;
  // An empty .BIN gives offset 1, one of 500 bytes gives 501. Both fields must be set before the
  // header is encoded below, and the caller's header keeps them.
  header.bodyOffset = static_cast<int32_t>(length + 1);
  header.bodyLength = static_cast<int32_t>(body.size());

  rec::RecordFile dat;
  if (IoStatus s = OpenBaseHeaders(databaseDir, ToUpperAscii(Trim(baseName)), dat); !s) return s;
  int64_t number = 0;
  std::vector<uint8_t> bytes = rec::EncodeNew(MessageHeader::Layout(), header);
  if (IoStatus s = dat.AppendRaw(bytes, number); !s) return s;
  if (record) *record = number;
  return IoStatus::Ok();
}

std::vector<uint8_t> EncodeQueueEntry(const MessageHeader& header, std::string_view body) {
  // The entry's length field always describes the text that follows it.
  MessageHeader h = header;
  h.bodyLength = static_cast<int32_t>(body.size());
  std::vector<uint8_t> bytes = rec::EncodeNew(MessageHeader::Layout(), h);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

IoStatus AppendToQueueFile(const std::string& path, SharedLocks& locks,
                           const MessageHeader& header, std::string_view body) {
  SharedLockGuard guard(locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
  if (IoStatus s = TakeBaseLock(guard, path); !s) return s;
  File f;
  if (IoStatus s = OpenForAppend(path, f); !s) return s;
  return AppendOnce(f.fd(), EncodeQueueEntry(header, body), path);
}

QueueContents ParseQueue(std::span<const uint8_t> bytes) {
  QueueContents out;
  size_t pos = 0;
  // pos moves only past whole entries, so on a stop it is the offset of the first unread byte. A
  // first entry with 10 bytes of text puts the second at kMessageHeaderSize + 10.
  while (pos + kMessageHeaderSize <= bytes.size()) {
    QueuedMessage m;
    rec::Decode(MessageHeader::Layout(), bytes.subspan(pos, kMessageHeaderSize), m.header);
    const int32_t len = m.header.bodyLength;
    // The sign is tested first: a negative length cast to size_t would become a huge number and
    // could wrap the sum.
    if (len < 0 || len > kMaxQueuedBodyLength ||
        pos + kMessageHeaderSize + static_cast<size_t>(len) > bytes.size()) {
      out.complete = false;
      out.badOffset = pos;
      return out;
    }
    const uint8_t* text = bytes.data() + pos + kMessageHeaderSize;
    m.body.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(len));
    out.entries.push_back(std::move(m));
    pos += kMessageHeaderSize + static_cast<size_t>(len);
  }
  if (pos != bytes.size()) {
    // Fewer bytes than a header at the end: a cut-short entry.
    out.complete = false;
    out.badOffset = pos;
  }
  return out;
}

IoStatus ReadQueueFile(const std::string& path, QueueContents& out) {
  // Reset first, so an old queue is not left in out when the read fails. Such a failure then looks
  // like an empty, complete queue, and only the status tells them apart.
  out = QueueContents{};
  std::string bytes;
  IoStatus s = ReadFile(path, bytes);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  out = ParseQueue(Bytes(bytes));
  return IoStatus::Ok();
}

std::vector<std::string> ParseDatabaseNetworks(std::string_view netFile, int networkCount) {
  // One more than the count, so that network n sits at index n; a negative count gives just the
  // unused slot 0.
  std::vector<std::string> values(static_cast<size_t>(std::max(networkCount, 0)) + 1);
  for (const std::string& line : SplitLines(netFile)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    double n = ParseLeadingNumber(line.substr(0, eq));
    // Checked as a double, before the cast, so a number too big for an index is dropped here.
    if (n < 1 || n > networkCount) continue;
    values[static_cast<size_t>(n)] = line.substr(eq + 1);
  }
  return values;
}

IoStatus LoadDatabaseNetworks(const std::string& databaseDir, const std::string& baseName,
                              int networkCount, std::vector<std::string>& values) {
  // Gives values its full size with empty texts, so it can be indexed after a missing file or an
  // error too.
  values = ParseDatabaseNetworks("", networkCount);
  if (IoStatus s = CheckBaseName(baseName); !s) return s;
  std::string bytes;
  IoStatus s = ReadFile(BaseFile(databaseDir, baseName, ".NET"), bytes);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  values = ParseDatabaseNetworks(bytes, networkCount);
  return IoStatus::Ok();
}

IoStatus IncrementDownloadCount(const std::string& databaseDir, const std::string& baseName,
                                SharedLocks& locks, int64_t record) {
  if (IoStatus s = CheckBaseName(baseName); !s) return s;
  // The counter is a read-modify-write: two downloads at once must both count.
  SharedLockGuard guard(locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
  if (IoStatus s = TakeBaseLock(guard, baseName); !s) return s;
  rec::RecordFile dat;
  if (IoStatus s = OpenBaseHeaders(databaseDir, ToUpperAscii(Trim(baseName)), dat); !s) return s;
  MessageHeader h;
  if (IoStatus s = dat.Read(record, h); !s) return s;
  h.counter += 1;
  return dat.Write(record, h);
}

IoStatus SaveMessage(ChannelContext& ctx, SharedLocks& locks, SaveMessageRequest& request,
                     std::string body, SaveMessageResult* result) {
  SaveMessageResult done;
  MessageHeader& h = ctx.header;
  const std::string baseName = ToUpperAscii(Trim(ctx.currentDatabase.baseName));
  if (IoStatus s = CheckBaseName(baseName); !s) return s;

  // One hold of the lock for the whole save: the serial, the base and the
  // queue then take it again for free.
  SharedLockGuard guard(locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
  if (IoStatus s = TakeBaseLock(guard, baseName); !s) return s;
  int32_t serial = 0;
  // The number is spent from here on: a later failure leaves a gap in the serials.
  if (IoStatus s = AllocateMessageSerial(ctx.dataDir, locks, serial); !s) return s;
  h.serial = serial;

  const std::string ownSystem = FormatInteger(ctx.systemId);
  const std::string toName(Trim(request.toName));
  const std::string toSystem(Trim(request.toSystem));
  h.toName = toName.substr(0, 40);
  h.toAddress = toSystem.substr(0, 80);
  h.toNetwork = request.toNetwork;
  if (request.toUser < 0) request.toUser = 0;
  h.toUser = request.toUser;

  // Only a recipient in this system's user file can be looked up. For other bases and systems the
  // name and number stay as given.
  if (request.toUser > 0 && h.toNetwork == 1 && std::string(Trim(h.toAddress)) == ownSystem &&
      ctx.currentDatabase.privateArea == 1) {
    rec::RecordFile users;
    int64_t count = 0;
    if (IoStatus s = OpenUserFile(ctx.dataDir, users, &count); !s) return s;
    if (request.toUser > count) {
      request.toUser = 1;
      h.toUser = 1;
    }
    UserRecord recipient;
    if (IoStatus s = users.Read(request.toUser, recipient); !s) return s;
    // Forwarding is followed one step: if user 5 forwards to 7, user 7's own forwarding is not
    // looked at, so two users forwarding to each other cause no loop.
    if (recipient.forwardOn != 0) {
      h.toUser = recipient.forwardUser;
      request.toUser = recipient.forwardUser;
      h.toName = recipient.forwardName;
      h.toAddress = recipient.forwardAddress;
      h.toNetwork = recipient.forwardNetwork;
    } else {
      h.toName = recipient.handle;
    }
  }

  // h is the shared ctx.header, so values left from earlier use are cleared or overwritten here.
  h.markFlags = 0;
  h.networkSub = 0;
  h.receivedFromSystem = 0;
  h.title = request.title.substr(0, 64);
  h.fileSize = request.fileSize;
  h.fileName = request.fileName.substr(0, 12);
  h.filePath = request.filePath.substr(0, 64);
  h.counter = request.downloadCount;
  h.deleted = 0;
  h.flags = 0;
  h.replyToSerial = request.replyToSerial;
  h.replyToSystem = request.replyToSystem;

  if (!TrimRight(request.dateText).empty()) {
    h.dateText = request.dateText;
  } else {
    LocalTime now = Clock().NowLocal();
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    h.dateText = LongDateOf(now) + " " + hms + " " + ctx.mainConfig.timeZone;
  }
  h.timestamp = request.timestamp != 0 ? request.timestamp : static_cast<int32_t>(GetUnixTime());

  // ParseQueue stops at an entry longer than kMaxQueuedBodyLength, so one oversized text in a
  // queue would block the entries behind it.
  if (body.empty() || body.size() > static_cast<size_t>(kMaxQueuedBodyLength)) body = "\r\n";
  h.bodyLength = static_cast<int32_t>(body.size());
  h.baseName = baseName;

  bool store = true;
  if (IsLocalOnlyBase(baseName)) {
    // Decided on the recipient after forwarding: mail forwarded to another
    // system must travel, or nobody would ever read it.
    store = h.toNetwork == 1 && std::string(Trim(h.toAddress)) == ownSystem;
  }
  if (store) {
    // Storing comes first, so if the queue write below fails the entry is already in the base,
    // although the save returns an error and result is not filled.
    if (IoStatus s = AppendMessageRecord(ctx.databaseDir, baseName, locks, h, body, &done.record);
        !s) {
      return s;
    }
    done.stored = true;
  }
  // A post in GENERAL is stored and queued, EMAIL to this system is only stored, and EMAIL to
  // another system is only queued.
  if (!store || !IsLocalOnlyBase(baseName)) {
    std::string path = SharedFilePath(ctx.dataDir, ctx.currentDatabase.networkValidation == 0
                                                        ? std::string(kSpoolQueueFile)
                                                        : ValidationQueueFile(0));
    if (IoStatus s = AppendToQueueFile(path, locks, h, body); !s) return s;
    done.queuedTo = path;
  }
  if (result) *result = done;
  return IoStatus::Ok();
}

}  // namespace quorim
