#include "common/terminal/twc_packet.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(TwcPacket, FramesTypeAndLengthTwiceAndSumsThePayload) {
  const std::string p = EncodeTwcPacket(kTwcLogin, std::string("7\0PW\0", 5) + std::string(300, '\xFF'));
  ASSERT_EQ(p.size(), kTwcHeaderSize + 305 + 1);
  EXPECT_EQ(p.substr(0, 9), std::string("\x16\x65\x65\x31\x01\x31\x01\0\0", 9));
  // '7' + 'P' + 'W' + 300 * 255, low byte
  EXPECT_EQ(static_cast<uint8_t>(p.back()), (0x37 + 0x50 + 0x57 + 300 * 255) & 0xFF);
}

TEST(TwcPacket, EmptyPayloadIsHeaderAndZeroSum) {
  EXPECT_EQ(EncodeTwcPacket(kTwcDisconnect, ""), std::string("\x16\x6B\x6B\0\0\0\0\0\0\0", 10));
}

}  // namespace
}  // namespace quorim
