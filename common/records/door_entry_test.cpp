/*
 * Pins the door record's offsets and shows how the two ways of encoding treat its three unmapped
 * bytes.
 */
#include "common/records/door_entry.h"

#include <cstring>

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(DoorEntryLayout, FieldsSitAtTheirOffsetsAndReservedBytesStay) {
  std::vector<uint8_t> b(kDoorEntrySize, ' ');
  std::memcpy(b.data(), "Trade Wars", 10);
  std::memcpy(b.data() + 32, "tw2002 %1", 9);
  rec::PutI16(b.data() + 64, 20);
  b[66] = 'G';
  rec::PutI16(b.data() + 67, 1);
  rec::PutI16(b.data() + 69, 5);
  // Non-zero marks in the bytes that no field covers.
  b[71] = 7;
  b[72] = 8;
  b[73] = 9;
  DoorEntry d;
  ASSERT_TRUE(rec::Decode(DoorEntry::Layout(), b, d));
  EXPECT_EQ(d.doorName, "Trade Wars");
  EXPECT_EQ(d.doorCommand, "tw2002 %1");
  EXPECT_EQ(d.minimumSecurity, 20);
  EXPECT_EQ(d.accessLetter, "G");
  EXPECT_EQ(d.singleUser, 1);
  EXPECT_EQ(d.creditCost, 5);
  // Encoding into a copy of the old record leaves 7, 8 and 9 in place, while EncodeNew below
  // starts from zeros and loses them.
  std::vector<uint8_t> again = b;
  rec::Encode(DoorEntry::Layout(), d, again);
  EXPECT_EQ(again, b);
  std::vector<uint8_t> fresh = rec::EncodeNew(DoorEntry::Layout(), d);
  EXPECT_EQ(fresh[71], 0);
}

}  // namespace
}  // namespace quorim
