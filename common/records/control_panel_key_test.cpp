/*
 * Checks the key record twice: in memory, by decoding and re-encoding a hand-built buffer, and on
 * disk, by asking for records that do and do not exist.
 */
#include "common/records/control_panel_key.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/records/config_test_dir.h"

namespace quorim {
namespace {

TEST(ControlPanelKeyLayout, LabelThenCommand) {
  // Text fields are padded with spaces, which decoding strips and encoding puts back, so the round
  // trip can compare whole buffers.
  std::vector<uint8_t> b(kControlPanelKeySize, ' ');
  std::memcpy(b.data(), "Pack bases", 10);
  std::memcpy(b.data() + 16, "TMB /PACK", 9);
  ControlPanelKey k;
  ASSERT_TRUE(rec::Decode(ControlPanelKey::Layout(), b, k));
  EXPECT_EQ(k.label, "Pack bases");
  EXPECT_EQ(k.command, "TMB /PACK");
  EXPECT_EQ(rec::EncodeNew(ControlPanelKey::Layout(), k), b);
}

class ControlPanelKeyFile : public testfix::TempDirTest {};

TEST_F(ControlPanelKeyFile, MissingFileAndRecordsPastTheEndReadBlank) {
  const std::string& dir = d_;  // directory texts end in "/"
  ControlPanelKey k;
  // A leftover label shows whether the read really blanks the key.
  k.label = "x";
  ASSERT_TRUE(ReadControlPanelKey(dir, 1, k));
  EXPECT_EQ(k.label, "");

  ControlPanelKey f2{"Shell", "sh"};
  // Two records of spaces; the second, at byte 76, is then overwritten with the encoded key.
  std::vector<uint8_t> bytes(kControlPanelKeySize * 2, ' ');
  std::vector<uint8_t> rec2 = rec::EncodeNew(ControlPanelKey::Layout(), f2);
  std::memcpy(bytes.data() + kControlPanelKeySize, rec2.data(), rec2.size());
  Write(kControlPanelFile, std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(ReadControlPanelKey(dir, 2, k));
  EXPECT_EQ(k.command, "sh");
  ASSERT_TRUE(ReadControlPanelKey(dir, 3, k));
  EXPECT_EQ(k.command, "");
  // 41 is refused by the key range itself, whereas 3 is a valid key that lies beyond the two
  // records in the file.
  ASSERT_TRUE(ReadControlPanelKey(dir, 41, k));
  EXPECT_EQ(k.label, "");
}

}  // namespace
}  // namespace quorim
