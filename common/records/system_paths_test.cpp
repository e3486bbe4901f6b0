/*
 * Follows the paths record from raw bytes to the directories of a ChannelContext. Some tests
 * decode a record or convert a text directly; the others write syspaths.cfg, run LoadSystemPaths
 * and look at the context, including what NET.1 overrides and how the channel number seeds the
 * random generator.
 */
#include "common/records/system_paths.h"

#include <gtest/gtest.h>

#include "common/context/channel_context.h"
#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"

namespace quorim {
namespace {

class SystemPathsTest : public testfix::TempDirTest {};

// Builds a full record with root itself in field 0 and root/NAME in the others. Text cuts at 40
// bytes, so root may be at most 32 long for "/SCRIPTS" to fit.
testfix::Bytes Paths(const std::string& root) {
  testfix::Bytes b(400);
  const char* names[10] = {"", "SCRIPTS", "DATA", "NET", "TEXT", "CTL", "TEMP", "DB", "SYSOP", "FDX"};
  for (int i = 0; i < 10; ++i) b.Text(40 * i, 40, i == 0 ? root : root + "/" + names[i]);
  return b;
}

TEST_F(SystemPathsTest, LayoutIsTenFortyByteFields) {
  EXPECT_EQ(rec::Validate(SystemPaths::Layout()), "");
  testfix::Bytes b(400);
  b.Text(0, 40, "C:\\QRM").Text(320, 40, "C:\\QRM\\SYSOP").Text(360, 40, "D:\\FDX");
  SystemPaths p;
  ASSERT_TRUE(rec::Decode(SystemPaths::Layout(), b.vec(), p));
  EXPECT_EQ(p.home, "C:\\QRM");
  EXPECT_EQ(p.sysop, "C:\\QRM\\SYSOP");
  EXPECT_EQ(p.fileIndex, "D:\\FDX");
}

TEST_F(SystemPathsTest, SetsTheDirectoriesWithSeparator) {
  Write("syspaths.cfg", Paths(dir_.string()).str());
  ChannelContext ctx;
  ctx.mainDir = d_;
  ASSERT_TRUE(LoadSystemPaths(ctx, 2));
  EXPECT_EQ(ctx.homeDir, d_);
  EXPECT_EQ(ctx.scriptDir, d_ + "SCRIPTS/");
  EXPECT_EQ(ctx.dataDir, d_ + "DATA/");
  EXPECT_EQ(ctx.netDir, d_ + "NET/");
  EXPECT_EQ(ctx.textDir, d_ + "TEXT/");
  EXPECT_EQ(ctx.controlDir, d_ + "CTL/");
  EXPECT_EQ(ctx.tempDir, d_ + "TEMP/");
  // The database path is the exception that gets no final slash.
  EXPECT_EQ(ctx.databaseDir, d_ + "DB");
  EXPECT_EQ(ctx.systemPaths.sysop, d_ + "SYSOP");
}

TEST_F(SystemPathsTest, MissingFileLeavesEveryDirectoryEmpty) {
  ChannelContext ctx;
  ctx.mainDir = d_;
  // A leftover value shows that loading resets the directories even when there is nothing to read.
  ctx.dataDir = "stale/";
  ASSERT_TRUE(LoadSystemPaths(ctx, 0));
  EXPECT_EQ(ctx.homeDir, "");
  EXPECT_EQ(ctx.dataDir, "");
  EXPECT_EQ(ctx.databaseDir, "");
}

// decision: blank directory field (docs/DECISIONS.md).
TEST_F(SystemPathsTest, ConfigDirectoryRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"   ", ""}, {"/bbs/data", "/bbs/data/"}, {"/bbs/data/", "/bbs/data/"},
      {"  /bbs/net  ", "/bbs/net/"}, {"QRM\\NET", "QRM/NET/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigDirectory(c.in), c.out) << c.in;
}

TEST_F(SystemPathsTest, Net1KeysInAnyCaseLaterLinesWin) {
  Write("syspaths.cfg", Paths(dir_.string()).str());
  // The file lies in the data directory that the paths record names. The later SystemId replaces
  // 12, its leading blanks are skipped, and 1234.6 is rounded to 1235, not cut to 1234. NetDir
  // replaces the record's NET directory and gains a slash.
  Write("DATA/NET.1", "SYSTEMID=12\r\nother=1\r\nSystemId=  1234.6\r\nNetDir=/var/net\n");
  ChannelContext ctx;
  ctx.mainDir = d_;
  ASSERT_TRUE(LoadSystemPaths(ctx, 1));
  EXPECT_EQ(ctx.systemId, 1235);
  EXPECT_EQ(ctx.netDir, "/var/net/");
}

TEST_F(SystemPathsTest, ChannelsDrawDifferentRandomSequences) {
  ChannelContext a, b, a2;
  a.mainDir = b.mainDir = a2.mainDir = d_;
  ASSERT_TRUE(LoadSystemPaths(a, 1));
  ASSERT_TRUE(LoadSystemPaths(b, 2));
  ASSERT_TRUE(LoadSystemPaths(a2, 1));
  // a and a2 are both channel 1 and must draw the same number; b is channel 2 and must differ.
  uint32_t x = a.random(), y = b.random(), z = a2.random();
  EXPECT_NE(x, y);
  EXPECT_EQ(x, z);
  // Pins the seed of channel 1 to 14, so a change in how the seed is derived fails here.
  EXPECT_EQ(x, std::mt19937(14)());
}

}  // namespace
}  // namespace quorim
