/*
 * Checks the profile reader against hand-made file bytes and against a directory without the file.
 */
#include "common/records/quick_validation.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"

namespace quorim {
namespace {

class QuickValidationTest : public testfix::TempDirTest {};

TEST_F(QuickValidationTest, ProfilesAreTheWholeRecordsOfTheFile) {
  // Two records and a tail: 8 * 2 + 3 = 19 bytes, of which 19 / 8 = 2 are whole profiles.
  testfix::Bytes b(8 * 2 + 3);
  b.I16(0, 20).I16(2, 60).I32(4, 1 << 2);
  // All 32 flag bits set must read back as -1, since the field is signed.
  b.I16(8, 255).I16(10, 999).I32(12, -1);
  Write(kQuickValidationFile, b.str());
  std::vector<QuickValidationProfile> p;
  ASSERT_TRUE(ReadQuickValidationProfiles(d_, p));
  ASSERT_EQ(p.size(), 2u);  // the 3 trailing bytes are no profile
  EXPECT_EQ(p[0].securityLevel, 20);
  EXPECT_EQ(p[0].dailyTimeLimit, 60);
  EXPECT_EQ(p[0].accessFlags, 4);
  EXPECT_EQ(p[1].securityLevel, 255);
  EXPECT_EQ(p[1].dailyTimeLimit, 999);
  EXPECT_EQ(p[1].accessFlags, -1);
}

TEST_F(QuickValidationTest, AMissingFileIsCreatedEmpty) {
  // Starts with one profile in it, so empty() below shows that the reader clears old content.
  std::vector<QuickValidationProfile> p{{}};
  ASSERT_TRUE(ReadQuickValidationProfiles(d_, p));
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / kQuickValidationFile));
}

}  // namespace
}  // namespace quorim
