/*
 * Writes colour files byte by byte into a scratch directory, loads them and checks single entries,
 * covering a full file, a missing one and one that is cut short.
 */
#include "common/records/color_table.h"

#include <gtest/gtest.h>

#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"

namespace quorim {
namespace {

class ColorTableTest : public testfix::TempDirTest {};

TEST_F(ColorTableTest, EntryNIsAtNMinusOneTimesSix) {
  EXPECT_EQ(rec::Validate(ColorTable::Layout()), "");
  testfix::Bytes b(210);
  b.I16(0, 1).I16(2, 7).I16(4, 0);          // code 1
  b.I16(6, 0).I16(8, 2).I16(10, 4);         // code 2
  // Code 35 starts at (35 - 1) * 6 = 204 and ends with the file at 210.
  b.I16(204, 1).I16(206, 6).I16(208, 1);    // code 35
  Write("COLOR.CFG", b.str());
  ColorTable t;
  ASSERT_TRUE(LoadColorTable(d_, t));
  EXPECT_EQ(t.Entry(1), (ColorEntry{1, 7, 0}));
  EXPECT_EQ(t.Entry(2), (ColorEntry{0, 2, 4}));
  EXPECT_EQ(t.Entry(3), (ColorEntry{}));
  EXPECT_EQ(t.Entry(35), (ColorEntry{1, 6, 1}));
  EXPECT_EQ(t.Entry(0), (ColorEntry{}));
  EXPECT_EQ(t.Entry(36), (ColorEntry{}));
}

TEST_F(ColorTableTest, MissingFileHasNoColoursShortFileKeepsWholeEntries) {
  ColorTable t;
  // Set beforehand so that the load has to clear it even though no file exists.
  t.SetEntry(1, {1, 1, 1});
  ASSERT_TRUE(LoadColorTable(d_, t));
  EXPECT_EQ(t.Entry(1), (ColorEntry{}));
  testfix::Bytes b(15);
  // Bytes 10 and 11 complete entry 2 with background 9; bytes 12 to 14 are half of entry 3, which
  // must read as zero.
  b.I16(0, 1).I16(2, 3).I16(4, 5).I16(6, 1).I16(8, 2).Raw(10, {9, 0, 9, 0, 9});
  // The lower-case name differs from kColorTableFile, so the lookup has to find it regardless of
  // case.
  Write("color.cfg", b.str());
  IoStatus s = LoadColorTable(d_, t);
  EXPECT_FALSE(s);
  EXPECT_EQ(t.Entry(1), (ColorEntry{1, 3, 5}));
  EXPECT_EQ(t.Entry(2), (ColorEntry{1, 2, 9}));
  EXPECT_EQ(t.Entry(3), (ColorEntry{}));
}

}  // namespace
}  // namespace quorim
