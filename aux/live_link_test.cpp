/*
 * Checks the live link's record and packet formats, first as byte strings and then through real
 * files in a temporary directory. Small status records and packets are built in memory, encoded
 * and decoded again, so most cases need no disk. The last two tests exchange packets through
 * files: sending must append, taking must empty the inbound file, and a missing control directory
 * must stay missing.
 */
#include "aux/live_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_tree.h"

namespace quorim::aux {
namespace {

// Builds one status record that is zero except for up, stored low byte first in bytes 8 to 11.
// Status(1) puts 01 00 00 00 there and Status(-1) puts FF FF FF FF.
std::string Status(int32_t up) {
  std::string r(kLiveLinkStatusSize, '\0');
  for (int i = 0; i < 4; ++i) r[8 + static_cast<size_t>(i)] = static_cast<char>((up >> (8 * i)) & 0xFF);
  return r;
}

TEST(LiveLink, LinkNumberIsTheFirstRecordUpLessOne) {
  EXPECT_EQ(LiveLinkNumber(""), 0);
  // The second record is the first one up, and 2 less 1 gives link 1.
  EXPECT_EQ(LiveLinkNumber(Status(0) + Status(1)), 1);
  // A negative value counts as up too: record 3 is the first that is not zero, so the link is 2.
  EXPECT_EQ(LiveLinkNumber(Status(0) + Status(0) + Status(-1)), 2);
  // Record 1 up means link 0: no link.
  EXPECT_EQ(LiveLinkNumber(Status(1) + Status(1)), 0);
  // A cut record does not count.
  EXPECT_EQ(LiveLinkNumber(Status(0) + Status(1).substr(0, 10)), 0);
}

TEST(LiveLink, PacketHeaderAtTheOffsetsOfTheFormat) {
  LiveLinkPacket p;
  p.room = 7;
  p.channel = 3;
  p.handle = "Nora";
  // The literal is split because a hex escape takes in every hex digit that follows, so an unsplit
  // "\x035" would be one escape and not the byte 3 followed by the character 5.
  p.text = "\x03" "5Nora: hi";
  const std::string b = EncodeLiveLinkPacket(p);
  // The header takes 50 bytes and the text here has 10, so the packet is 60 bytes long and its
  // first byte is 10.
  ASSERT_EQ(b.size(), 50u + p.text.size());
  EXPECT_EQ(static_cast<uint8_t>(b[0]), p.text.size());
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b.substr(2, 8), std::string(8, ' '));
  EXPECT_EQ(b.substr(10, 8), "TELECON ");
  EXPECT_EQ(static_cast<uint8_t>(b[18]), 0xFE);
  EXPECT_EQ(static_cast<uint8_t>(b[19]), 0xFF);
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(b[21], 0);
  EXPECT_EQ(b[22], 7);
  EXPECT_EQ(b.substr(24, 8), std::string(8, ' '));
  EXPECT_EQ(b.substr(32, 8), "TELECON ");
  EXPECT_EQ(b[40], 3);
  EXPECT_EQ(b.substr(42, 8), "Nora    ");
  EXPECT_EQ(b.substr(50), p.text);
}

TEST(LiveLink, DecodeStopsAtABadHeaderAndKeepsWhatCameBefore) {
  LiveLinkPacket a;
  a.room = 1;
  a.senderName = "REMOTE";
  a.text = "one";
  LiveLinkPacket b = a;
  b.text = "two";
  std::string bytes = EncodeLiveLinkPacket(a) + EncodeLiveLinkPacket(b);
  std::string error;
  auto got = DecodeLiveLinkPackets(bytes, &error);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].text, "two");
  EXPECT_EQ(got[0].senderName, "REMOTE");
  EXPECT_TRUE(error.empty());
  // Without its last byte the second packet is shorter than its header says, so only the first is
  // returned and error is set.
  got = DecodeLiveLinkPackets(bytes.substr(0, bytes.size() - 1), &error);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_FALSE(error.empty());
  std::string negative = EncodeLiveLinkPacket(a);
  // Bytes 0 and 1 hold the text length, low byte first. Setting the top bit turns 3 into 0x8003,
  // which is -32765 as a signed 16-bit number.
  negative[1] = static_cast<char>(0x80);
  EXPECT_TRUE(DecodeLiveLinkPackets(negative).empty());
}

// The stand-in for the live link: appends to TELECON.<ch> and reads TLV<n>.<ch>.
TEST(LiveLink, NoPacketIsLostOnEitherSide) {
  quorim::testing::TempTree tree;
  const std::string dir = tree.Path("CTL").string() + "/";
  std::filesystem::create_directories(dir);
  LiveLinkPacket p;
  p.room = 2;
  p.text = "first";
  ASSERT_TRUE(SendLiveLinkPacket(dir, 1, 4, p));
  p.text = "second";
  ASSERT_TRUE(SendLiveLinkPacket(dir, 1, 4, p));
  std::ifstream in(dir + "TLV1.4", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto out = DecodeLiveLinkPackets(bytes);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "first");
  EXPECT_EQ(out[1].text, "second");

  // Inbound: two packets appended before the reader looks, one after.
  auto append = [&](const std::string& text) {
    LiveLinkPacket q;
    q.room = 2;
    q.senderName = "FAR";
    q.text = text;
    std::ofstream(dir + "TELECON.4", std::ios::binary | std::ios::app) << EncodeLiveLinkPacket(q);
  };
  append("a");
  append("b");
  auto taken = TakeLiveLinkPackets(dir, 4);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].text, "b");
  // Taking removes the file, so the next append starts a new one and "c" later arrives alone.
  EXPECT_FALSE(std::filesystem::exists(dir + "TELECON.4"));
  append("c");
  taken = TakeLiveLinkPackets(dir, 4);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].text, "c");
  EXPECT_TRUE(TakeLiveLinkPackets(dir, 4).empty());
}

TEST(LiveLink, NothingIsWrittenWithoutAControlDirectory) {
  quorim::testing::TempTree tree;
  const std::string dir = tree.Path("MISSING").string() + "/";
  // The send still reports success here, and it must not create the directory.
  EXPECT_TRUE(SendLiveLinkPacket(dir, 1, 4, LiveLinkPacket{}));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace quorim::aux
