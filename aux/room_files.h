// The rooms' shared files: ROOM<n>.CFG in the main directory (first line
// "name,owner") and ROOM-MOD.DAT in the data directory (99 signed 32-bit
// records, record n the moderator's user number of room n, 0 none).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorim::aux {

inline constexpr int kRoomCount = 99;

struct RoomConfig {
  std::string name;
  std::string owner;  // user number text; empty: anyone may moderate
};

// The first line of a ROOM<n>.CFG: the text before the first comma is the
// name, after it the owner; without a comma both stay empty.
RoomConfig ParseRoomConfig(std::string_view bytes);
RoomConfig LoadRoomConfig(const std::string& main_dir, int room);

// Whether user may moderate a room of this owner: owner empty, 0, or the user.
bool MayModerate(const RoomConfig& cfg, int32_t user);

class RoomModerators {
 public:
  explicit RoomModerators(std::string data_dir) : data_dir_(std::move(data_dir)) {}
  // The moderator of room (1..99): 0 none, -1 the file cannot be read.
  int32_t Get(int room) const;
  // Under the file's lock: record room afresh, change gives its new value.
  // Returns the value the record held before; -1 when it cannot be used.
  int32_t Change(int room, const std::function<int32_t(int32_t)>& change);
  std::string Path() const;

 private:
  std::string data_dir_;
};

}  // namespace quorim::aux
