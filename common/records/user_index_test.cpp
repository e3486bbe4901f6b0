/*
 * Decodes one hand-built index record and encodes it again, so a wrong offset or width shows as a
 * differing field or byte. The number 300 has two nonzero bytes, so neither half of userNumber can
 * go missing.
 */
#include "common/records/user_index.h"

#include <gtest/gtest.h>

#include "common/records/record_fixture.h"

namespace quorim {
namespace {

TEST(UserIndexEntryTest, LayoutMatchesTheOffsetTable) {
  EXPECT_EQ(rec::Validate(UserIndexEntry::Layout()), "");
  EXPECT_EQ(UserIndexEntry::Layout().size, 82u);
  testfix::Bytes b(82);
  b.Text(0, 40, "Olga Owlsley").Text(40, 40, "!-*<DELETED>*-!").I16(80, 300);
  UserIndexEntry e;
  ASSERT_TRUE(rec::Decode(UserIndexEntry::Layout(), b.vec(), e));
  EXPECT_EQ(e.realName, "Olga Owlsley");
  EXPECT_EQ(e.handle, "!-*<DELETED>*-!");
  EXPECT_TRUE(e.deleted());
  EXPECT_EQ(e.userNumber, 300);
  EXPECT_EQ(rec::EncodeNew(UserIndexEntry::Layout(), e), b.vec());
}

}  // namespace
}  // namespace quorim
