/*
 * Decodes a hand-built group record and encodes it again to pin the byte offsets.
 */
#include "common/records/database_group.h"

#include <cstring>

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(DatabaseGroupLayout, FieldsSitAtTheirOffsets) {
  // Spaces also fill the reserved blocks; because those are mapped as text, the final comparison
  // gets them back as spaces.
  std::vector<uint8_t> bytes(kDatabaseGroupSize, ' ');
  bytes[0] = 'F';
  bytes[1] = 'M';
  std::memcpy(bytes.data() + 2, "Main topics", 11);
  rec::PutI32(bytes.data() + 69, 3);
  rec::PutI32(bytes.data() + 73, 7);
  DatabaseGroup g;
  ASSERT_TRUE(rec::Decode(DatabaseGroup::Layout(), bytes, g));
  EXPECT_EQ(g.groupKind, "F");
  EXPECT_EQ(g.groupLetter, "M");
  EXPECT_EQ(g.title, "Main topics");
  EXPECT_EQ(g.firstRecord, 3);
  EXPECT_EQ(g.lastRecord, 7);
  EXPECT_EQ(rec::EncodeNew(DatabaseGroup::Layout(), g), bytes);
}

}  // namespace
}  // namespace quorim
