/*
 * Checks a whole startup against small files written into a temporary directory, and the values a
 * context holds before any load.
 */
#include "common/context/channel_context.h"

#include <gtest/gtest.h>

#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"

namespace quorim {
namespace {

class ChannelContextTest : public testfix::TempDirTest {};

TEST_F(ChannelContextTest, StartupLoadsPathsConfigColoursAndNetworks) {
  // These 400 bytes must be no fewer than kSystemPathsSize, or the load would end with EBADMSG.
  testfix::Bytes paths(400);
  paths.Text(0, 40, dir_.string()).Text(80, 40, d_ + "data");
  Write("syspaths.cfg", paths.str());
  testfix::Bytes cfg(372);
  cfg.Text(0, 40, "Board").I32(80, 30).I16(210, 2);
  Write("MAIN.CFG", cfg.str());
  // With three 16-bit values per entry and entries counted from 1, entry 2 starts at byte 6.
  testfix::Bytes colors(210);
  colors.I16(6, 1).I16(8, 3).I16(10, 4);
  Write("COLOR.CFG", colors.str());
  // Only network 3 is listed, yet networkCount is expected to be 3: it follows the highest number,
  // not the number of lines.
  Write("data/NETWORKS.LST", "3,3,Usenet,-\r\n");
  Write("data/NET.1", "systemid=77\r\n");
  ChannelContext ctx;
  ctx.mainDir = d_;
  ASSERT_TRUE(LoadStartupConfiguration(ctx, 2, true));
  EXPECT_EQ(ctx.channel, 2);
  EXPECT_EQ(ctx.dataDir, d_ + "data/");
  EXPECT_EQ(ctx.systemId, 77);
  EXPECT_EQ(ctx.mainConfig.systemName, "Board");
  EXPECT_EQ(ctx.mainConfig.inactivitySeconds, 90);
  EXPECT_EQ(ctx.mainConfig.channels, 2);
  EXPECT_EQ(ctx.colorTable.Entry(2), (ColorEntry{1, 3, 4}));
  EXPECT_EQ(ctx.networkCount, 3);
  EXPECT_EQ(ctx.networkNames[3], "Usenet");
}

TEST_F(ChannelContextTest, DefaultsBeforeAnyLoad) {
  ChannelContext ctx;
  EXPECT_EQ(ctx.minutesToEvent, kNoEventDue);
  EXPECT_EQ(ctx.networkCount, 1);
  EXPECT_EQ(ctx.networkNames[1], "TaveloNET");
  EXPECT_EQ(ctx.screenRows, 24);
  EXPECT_EQ(ctx.promptOffsets.size(), 501u);
  EXPECT_EQ(ctx.crString, "\r");
}

}  // namespace
}  // namespace quorim
