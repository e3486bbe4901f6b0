/*
 * Writes channelx.cfg byte by byte into a temporary directory and reads it back, first through
 * ReadChannelConfig and then through LoadChannelConfig, which fills a ChannelContext. This checks
 * the offsets independently of the layout table.
 */
#include "common/records/channel_config.h"

#include <gtest/gtest.h>

#include "common/context/channel_context.h"
#include "common/records/config_test_dir.h"
#include "common/records/record_fixture.h"

namespace quorim {
namespace {

class ChannelConfigTest : public testfix::TempDirTest {};

// Starts from 0xC3 in every byte, so a field read from a wrong offset or from an unmapped gap
// shows up as a strange value. Only port and flow differ between records, which tells them apart.
testfix::Bytes Record(int port, int flow) {
  testfix::Bytes b(204, 0xC3);
  b.Text(0, 40, "ATZ").Text(40, 40, "AT&F1E0").Text(80, 40, "ATS0=0").Text(120, 20, "ATA")
      .Text(140, 20, "ATDT").Text(160, 20, "").I32(180, 115200).I16(184, 1).I16(186, flow)
      .I16(188, port).I16(192, 0x3F8).I16(194, 4).I32(196, 2400);
  return b;
}

TEST_F(ChannelConfigTest, RecordNIsChannelN) {
  EXPECT_EQ(rec::Validate(ChannelConfig::Layout()), "");
  EXPECT_EQ(ChannelConfig::Layout().size, 204u);
  Write("channelx.cfg", Record(1, 1).str() + Record(2, 2).str());
  ChannelConfig c;
  ASSERT_TRUE(ReadChannelConfig(d_, 2, c));
  EXPECT_EQ(c.init1, "ATZ");
  EXPECT_EQ(c.init2, "AT&F1E0");
  EXPECT_EQ(c.init3, "ATS0=0");
  EXPECT_EQ(c.answerCommand, "ATA");
  EXPECT_EQ(c.dialPrefix, "ATDT");
  EXPECT_EQ(c.offHookCommand, "");
  EXPECT_EQ(c.lockedSpeed, 115200);
  EXPECT_EQ(c.reportLockedSpeed, 1);
  EXPECT_EQ(c.flowControl, 2);
  EXPECT_EQ(c.comPort, 2);
  EXPECT_EQ(c.portAddress, 0x3F8);
  EXPECT_EQ(c.portIrq, 4);
  EXPECT_EQ(c.minimumSpeed, 2400);
  // The file has two records. c still holds channel 2's values here, so the zero port below proves
  // that a failed read resets it.
  EXPECT_FALSE(ReadChannelConfig(d_, 3, c));
  EXPECT_EQ(c.comPort, 0);
}

TEST_F(ChannelConfigTest, LoaderSetsPortAndFlowControl) {
  Write("channelx.cfg", Record(3, 0).str() + Record(4, 7).str());
  struct Case {
    int channel;
    int16_t comPort;
    const char* flow;
  } cases[] = {{0, 0, "keep"}, {1, 3, "off"}, {2, 4, "keep"}};
  for (const Case& c : cases) {
    ChannelContext ctx;
    ctx.mainDir = d_;
    ctx.channel = static_cast<int16_t>(c.channel);
    ctx.flowControl = "keep";
    ASSERT_TRUE(LoadChannelConfig(ctx));
    EXPECT_EQ(ctx.comPort, c.comPort) << c.channel;
    EXPECT_EQ(ctx.channelConfig.comPort, c.comPort);
    EXPECT_EQ(ctx.portAddress, c.channel == 0 ? 0 : 0x3F8);
    EXPECT_EQ(ctx.flowControl, c.flow);
  }
  EXPECT_EQ(FlowControlName(1), "on");
  EXPECT_EQ(FlowControlName(2), "slow");
}

}  // namespace
}  // namespace quorim
