/*
 * Maps a message header to its 582-byte record and opens the two files of a base. Layout gives one
 * table for both decoding and encoding, so reading and writing cannot disagree on an offset.
 * OpenBaseHeaders yields fixed-size records from the .DAT file, and OpenBaseBodies yields byte
 * access to the .BIN file that bodyOffset and bodyLength point into.
 */
#include "common/records/message_header.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<MessageHeader>& MessageHeader::Layout() {
  using H = MessageHeader;
  // An offset is the previous offset plus the previous width, as in 8 + 40 = 48 for toName. The
  // one gap is at 488, where importNetwork ends and the next field starts at 490; the last row
  // ends at 518 + 64 = 582. Being static, the table is built on the first call and the returned
  // reference stays valid.
  static const rec::Layout<H> l{"MessageHeader", kMessageHeaderSize, {
      {"fromUser", 0, 4, &H::fromUser},
      {"toUser", 4, 4, &H::toUser},
      {"fromName", 8, 40, &H::fromName},
      {"toName", 48, 40, &H::toName},
      {"fromAddress", 88, 80, &H::fromAddress},
      {"toAddress", 168, 80, &H::toAddress},
      {"fromNetwork", 248, 2, &H::fromNetwork},
      {"toNetwork", 250, 2, &H::toNetwork},
      {"timestamp", 252, 4, &H::timestamp},
      {"serial", 256, 4, &H::serial},
      {"replyToSerial", 260, 4, &H::replyToSerial},
      {"replyToSystem", 264, 4, &H::replyToSystem},
      {"title", 268, 64, &H::title},
      {"deleted", 332, 2, &H::deleted},
      {"dateText", 334, 40, &H::dateText},
      {"flags", 374, 4, &H::flags},
      {"fileSize", 378, 4, &H::fileSize},
      {"fileName", 382, 12, &H::fileName},
      {"filePath", 394, 64, &H::filePath},
      {"markFlags", 458, 4, &H::markFlags},
      {"counter", 462, 4, &H::counter},
      {"networkSub", 466, 4, &H::networkSub},
      {"baseName", 470, 8, &H::baseName},
      {"bodyOffset", 478, 4, &H::bodyOffset},
      {"bodyLength", 482, 4, &H::bodyLength},
      {"importNetwork", 486, 2, &H::importNetwork},
      {"receivedFromSystem", 490, 4, &H::receivedFromSystem},
      {"reservedText1", 494, 24, &H::reservedText1},
      {"reservedText2", 518, 64, &H::reservedText2},
  }};
  return l;
}

IoStatus OpenBaseHeaders(const std::string& databaseDir, const std::string& baseName,
                         rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(WithSlash(databaseDir), baseName + ".DAT", kMessageHeaderSize, out);
  // Set only on success; after a failure the caller's value is unchanged.
  if (s && count) *count = out.Count();
  return s;
}

IoStatus OpenBaseBodies(const std::string& databaseDir, const std::string& baseName, File& out,
                        int64_t* length) {
  const std::string path = SharedFilePath(WithSlash(databaseDir), baseName + ".BIN");
  IoStatus s = OpenShared(path, Access::kReadWrite, Create::kIfMissing, out);
  if (!s) return s;
  // Measured on the open descriptor, so the length belongs to the file just opened. Since
  // bodyOffset is 1-based, a length of 0 means the first text appended starts at offset 1.
  if (length) {
    struct stat st {};
    if (fstat(out.fd(), &st) != 0) return IoStatus::Fail(errno, "stat", path);
    *length = st.st_size;
  }
  return s;
}

}  // namespace quorim
