/*
 * Builds one complete record by hand, decodes it, compares the members with what was written and
 * encodes it again, so that a wrong offset or width shows up in either direction.
 */
#include "common/records/database_definition.h"

#include <gtest/gtest.h>

#include "common/records/record_fixture.h"

namespace quorim {
namespace {

TEST(DatabaseDefinitionTest, DecodesEveryFieldAtItsOffset) {
  EXPECT_EQ(rec::Validate(DatabaseDefinition::Layout()), "");
  EXPECT_EQ(DatabaseDefinition::Layout().size, 131u);
  // The 0x33 filler exposes gaps: a byte that no field covers would keep it here but not in the
  // freshly encoded record compared at the end.
  testfix::Bytes b(131, 0x33);
  // Mask 0x6 has bits 1 and 2 set, which are letters 66 and 67, B and C. The -1 checks that 16-bit
  // values keep their sign.
  b.Text(0, 8, "UPLOADS").Text(8, 32, "/bbs/files/uploads").Text(40, 32, "Central Uploads")
      .I16(72, 1).Text(74, 1, "F").I16(75, 500).I16(77, 10).I16(79, 20).I16(81, 18)
      .I32(83, 0x6).I16(87, 2).I16(89, 1).I16(91, 3).I16(93, -1).I16(95, 42).I16(97, 1)
      .I16(99, 1).I16(101, 1).Text(103, 28, "");
  DatabaseDefinition d;
  ASSERT_TRUE(rec::Decode(DatabaseDefinition::Layout(), b.vec(), d));
  EXPECT_EQ(d.baseName, "UPLOADS");
  EXPECT_EQ(d.path, "/bbs/files/uploads");
  // Follows from the path alone; no field in the record marks a file area.
  EXPECT_TRUE(d.isFileArea());
  EXPECT_EQ(d.title, "Central Uploads");
  EXPECT_EQ(d.privateArea, 1);
  EXPECT_EQ(d.groupLetter, "F");
  EXPECT_EQ(d.maxMessages, 500);
  EXPECT_EQ(d.readSecurity, 10);
  EXPECT_EQ(d.writeSecurity, 20);
  EXPECT_EQ(d.minimumAge, 18);
  EXPECT_EQ(d.accessFlagMask, 6);
  EXPECT_EQ(d.taglineFile, 2);
  EXPECT_EQ(d.nameMode, 1);
  EXPECT_EQ(d.randomTitleFile, 3);
  EXPECT_EQ(d.offlineConference, -1);
  EXPECT_EQ(d.moderatorUser, 42);
  EXPECT_EQ(d.networkValidation, 1);
  EXPECT_EQ(d.fileRequestsAllowed, 1);
  EXPECT_EQ(d.cdRomArea, 1);
  EXPECT_EQ(rec::EncodeNew(DatabaseDefinition::Layout(), d), b.vec());
}

}  // namespace
}  // namespace quorim
