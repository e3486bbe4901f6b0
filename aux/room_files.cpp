/*
 * Reads a room's name and owner from its text file and keeps the room moderators in a file of
 * fixed 4-byte records. Get and Change both open that file through OpenModerators, which fills an
 * empty one with zeros first. Get only reads, while Change holds the file's lock from its read to
 * its write, so that claims on a room follow one another.
 */
#include "aux/room_files.h"

#include <array>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quorim::aux {

namespace {

constexpr size_t kRecord = 4;

// Puts the number together low byte first, whatever the byte order of the host: 2A 00 00 00 gives
// 42. The bytes are widened to unsigned before shifting so that a high top byte does not overflow
// a signed int.
int32_t FromBytes(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

std::array<uint8_t, kRecord> ToBytes(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

bool ValidRoom(int room) { return room >= 1 && room <= kRoomCount; }

// Opens the file, making it 99 zero records when it is empty.
bool OpenModerators(const std::string& path, File& f) {
  if (!OpenShared(path, Access::kReadWrite, Create::kIfMissing, f)) return false;
  // A file that already holds something is taken as it is, even when it is shorter than 396 bytes;
  // ReadRecord reads the records it lacks as 0.
  if (FileSize(path) > 0) return true;
  std::string zeros(kRoomCount * kRecord, '\0');
  return static_cast<bool>(
      WriteAt(f.fd(), 0,
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size()),
              path));
}

// Room n starts at byte (n - 1) * 4, so room 5 is at byte 16. The room must have been checked
// before the call, since room 0 would give a negative offset.
int32_t ReadRecord(const File& f, const std::string& path, int room) {
  std::array<uint8_t, kRecord> b{};
  size_t got = 0;
  if (!ReadAt(f.fd(), static_cast<int64_t>(room - 1) * kRecord, b, got, path)) return -1;
  if (got < kRecord) return 0;
  return FromBytes(b.data());
}

}  // namespace

RoomConfig ParseRoomConfig(std::string_view bytes) {
  RoomConfig c;
  // Without a line end the search gives npos, and substr then takes the whole text.
  std::string_view first = bytes.substr(0, bytes.find_first_of("\r\n"));
  const size_t comma = first.find(',');
  if (comma == std::string_view::npos) return c;
  c.name = std::string(Trim(first.substr(0, comma)));
  c.owner = std::string(Trim(first.substr(comma + 1)));
  return c;
}

RoomConfig LoadRoomConfig(const std::string& main_dir, int room) {
  std::string bytes;
  const std::string path = ResolvePath(JoinPath(main_dir, "ROOM" + std::to_string(room) + ".CFG"));
  // A missing, empty or unreadable file gives an empty owner, which MayModerate takes as a room
  // open to everyone.
  if (FileSize(path) <= 0 || !ReadFile(path, bytes)) return {};
  return ParseRoomConfig(bytes);
}

bool MayModerate(const RoomConfig& cfg, int32_t user) {
  return cfg.owner.empty() || ParseLeadingInteger(cfg.owner) == 0 ||
         ParseLeadingInteger(cfg.owner) == user;
}

std::string RoomModerators::Path() const { return ResolvePath(JoinPath(data_dir_, "ROOM-MOD.DAT")); }

int32_t RoomModerators::Get(int room) const {
  if (!ValidRoom(room)) return 0;
  File f;
  const std::string path = Path();
  if (!OpenModerators(path, f)) return -1;
  return ReadRecord(f, path, room);
}

int32_t RoomModerators::Change(int room, const std::function<int32_t(int32_t)>& change) {
  if (!ValidRoom(room)) return -1;
  const std::string path = Path();
  File f;
  if (!OpenModerators(path, f)) return -1;
  // Two callers pressing "M" at once: the second sees the first's number.
  if (!WholeFileLock::LockDescriptor(f.fd(), path)) return -1;
  // The record is read only once the lock is held; a value read earlier could already have been
  // replaced by another channel.
  const int32_t before = ReadRecord(f, path, room);
  if (before < 0) return -1;
  const int32_t after = change(before);
  if (after != before) {
    const auto b = ToBytes(after);
    if (!WriteAt(f.fd(), static_cast<int64_t>(room - 1) * kRecord, b, path)) return -1;
  }
  return before;
}

}  // namespace quorim::aux
