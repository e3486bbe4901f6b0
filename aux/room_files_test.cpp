/*
 * Checks the parsing of room files, the rule for who may moderate, and the moderator file through
 * a real file in a temporary directory. The moderator test runs in order, each step relying on the
 * record the one before it left.
 */
#include "aux/room_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "testing/temp_tree.h"

namespace quorim::aux {
namespace {

TEST(RoomConfig, NameAndOwnerFromTheFirstLine) {
  struct Case {
    const char* bytes;
    const char* name;
    const char* owner;
  };
  const Case cases[] = {
      {"Lobby,12\r\nignored,3\r\n", "Lobby", "12"},
      {"Lobby", "", ""},
      {"Hall, 0", "Hall", "0"},
      {"", "", ""},
      {"A,B,C", "A", "B,C"},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.bytes);
    RoomConfig r = ParseRoomConfig(c.bytes);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.owner, c.owner);
  }
}

TEST(RoomConfig, OwnerRules) {
  EXPECT_TRUE(MayModerate({"x", ""}, 5));
  EXPECT_TRUE(MayModerate({"x", "0"}, 5));
  EXPECT_TRUE(MayModerate({"x", "5"}, 5));
  EXPECT_FALSE(MayModerate({"x", "6"}, 5));
}

TEST(RoomModerators, MadeWithNinetyNineEmptyRecordsAndChangedInPlace) {
  quorim::testing::TempTree tree;
  std::filesystem::create_directories(tree.Path("DATA"));
  RoomModerators m(tree.Path("DATA").string() + "/");
  EXPECT_EQ(m.Get(5), 0);
  EXPECT_EQ(FileSize(m.Path()), 99 * 4);
  // Change returns the old value, so a successful claim gives 0 and the new number shows only in
  // the next Get.
  EXPECT_EQ(m.Change(5, [](int32_t v) { return v == 0 ? 42 : v; }), 0);
  EXPECT_EQ(m.Get(5), 42);
  // A second taker sees the first one's number and changes nothing.
  EXPECT_EQ(m.Change(5, [](int32_t v) { return v == 0 ? 7 : v; }), 42);
  EXPECT_EQ(m.Get(5), 42);
  EXPECT_EQ(m.Get(4), 0);
  EXPECT_EQ(m.Get(6), 0);
  // Room 100 is out of range: the callback's 1 is not stored and the file keeps its 396 bytes.
  EXPECT_EQ(m.Change(100, [](int32_t) { return 1; }), -1);
  EXPECT_EQ(FileSize(m.Path()), 99 * 4);
}

}  // namespace
}  // namespace quorim::aux
