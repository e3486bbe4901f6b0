/*
 * Checks the network list parsers on short literal texts and the file readers on files written to
 * a temporary directory. The expected values fix which lines count, which numbers stay undefined,
 * and that network 1 keeps its name and type whatever its line says. The last test runs one text
 * through both case modes to show that the same lines can give different keys.
 */
#include "common/records/network_list.h"

#include <gtest/gtest.h>

#include "common/context/channel_context.h"
#include "common/records/config_test_dir.h"

namespace quorim {
namespace {

class NetworkListTest : public testfix::TempDirTest {};

TEST_F(NetworkListTest, LineSplitsAtCommasLastFieldToTheEnd) {
  NetworkListEntry e;
  // The letter keeps its case here; BuildNetworkList does the upper-casing.
  ASSERT_TRUE(ParseNetworkListLine(" 4 ,4, FidoNet , f", e));
  EXPECT_EQ(e.number, 4);
  EXPECT_EQ(e.type, 4);
  EXPECT_EQ(e.name, "FidoNet");
  EXPECT_EQ(e.letter, "f");
  ASSERT_TRUE(ParseNetworkListLine("7,3,Usenet, News", e));
  EXPECT_EQ(e.name, "Usenet");
  EXPECT_EQ(e.letter, "News");
  ASSERT_TRUE(ParseNetworkListLine("9,5,QWK,a,b", e));
  EXPECT_EQ(e.letter, "a,b");
  ASSERT_TRUE(ParseNetworkListLine("2,1", e));
  EXPECT_EQ(e.name, "");
  EXPECT_FALSE(ParseNetworkListLine("no commas", e));
}

TEST_F(NetworkListTest, GapsAreUndefinedAndNetworkOneKeepsItsName) {
  // Network 1 tries to change its name and type, 4 has an empty letter, 7 sets the count, and 5
  // has type 0.
  NetworkList l = BuildNetworkList(
      "1,3,Other Name,x\r\n4,4,FidoNet,\r\n7,3,Usenet,U\r\n5,0,NoType,Q\n");
  EXPECT_EQ(l.count, 7);
  EXPECT_EQ(l.names[1], "TaveloNET");
  EXPECT_EQ(l.types[1], 1);
  EXPECT_EQ(l.Letter(1), 'X');
  EXPECT_EQ(l.names[4], "FidoNet");
  EXPECT_EQ(l.types[4], 4);
  EXPECT_EQ(l.Letter(4), '-');
  EXPECT_EQ(l.names[7], "Usenet");
  EXPECT_EQ(l.Letter(7), 'U');
  // 2, 3 and 6 have no line, 5 has no positive type, 8 lies past count and 0 below the first
  // network.
  for (int n : {2, 3, 5, 6, 8, 0}) EXPECT_FALSE(l.Defined(n)) << n;
  EXPECT_EQ(l.names[5], "");
}

TEST_F(NetworkListTest, TableIsLimitedTo999) {
  // 1000 is ignored while 999 still fits, so the table ends at 999.
  NetworkList l = BuildNetworkList("1000,3,Far,-\n999,3,Last,-\n");
  EXPECT_EQ(l.count, 999);
  EXPECT_EQ(l.names[999], "Last");
  EXPECT_EQ(BuildNetworkList("1000,3,Far,-\n").count, 1);
  NetworkList none = BuildNetworkList("");
  EXPECT_EQ(none.count, 1);
  EXPECT_EQ(none.Letter(1), '-');
}

TEST_F(NetworkListTest, LoaderFillsTheContext) {
  Write("NETWORKS.LST", "4,4,FidoNet,F");
  ChannelContext ctx;
  ctx.dataDir = d_;
  ASSERT_TRUE(LoadNetworkList(ctx));
  EXPECT_EQ(ctx.networkCount, 4);
  EXPECT_EQ(ctx.networkNames.size(), 5u);
  // The length is given because the NULs of networks 2 and 3 would otherwise end the literal after
  // "-".
  EXPECT_EQ(ctx.networkLetters, std::string("-\0\0F", 4));
  ChannelContext empty;
  empty.dataDir = d_ + "nowhere/";
  // A missing list file is no error: it leaves network 1 alone in the table.
  ASSERT_TRUE(LoadNetworkList(empty));
  EXPECT_EQ(empty.networkCount, 1);
}

TEST_F(NetworkListTest, NetKeysCaseRules) {
  // In any case, three lines match "systemid=" and the last, 9, wins. In lower case only
  // "systemid=7.5" matches, and it rounds to 8.
  const char* text = "SystemID=44\nnetdir=  \\net\\in  \r\nsystemid=7.5\nsysTEMid=9";
  NetKeys any = ParseNetKeys(text, true);
  ASSERT_TRUE(any.systemId);
  EXPECT_EQ(*any.systemId, 9);
  ASSERT_TRUE(any.netDir);
  EXPECT_EQ(*any.netDir, "/net/in/");
  NetKeys lower = ParseNetKeys(text, false);
  ASSERT_TRUE(lower.systemId);
  EXPECT_EQ(*lower.systemId, 8);
  EXPECT_FALSE(ParseNetKeys("SYSTEMID=3", false).systemId);
  Write("NET.12", "systemid=1200\n");
  NetKeys k;
  ASSERT_TRUE(ReadNetKeys(d_, 12, false, k));
  EXPECT_EQ(k.systemId.value_or(0), 1200);
  // k still holds 1200 from NET.12, so this also shows that a missing file resets it.
  ASSERT_TRUE(ReadNetKeys(d_, 13, false, k));
  EXPECT_FALSE(k.systemId);
}

}  // namespace
}  // namespace quorim
