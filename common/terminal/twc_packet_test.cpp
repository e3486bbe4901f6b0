/*
 * Pins the packet layout byte by byte and checks that the decoder undoes the encoder. Damaged
 * packets are made by changing or cutting a good one, so a case differs from a valid packet in a
 * known place. The field and file-data helpers are tested on their own payloads.
 */
#include "common/terminal/twc_packet.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(TwcPacket, FramesTypeAndLengthTwiceAndSumsThePayload) {
  // The explicit length 5 is needed because the text holds NULs, at which a plain C string would
  // end.
  const std::string p = EncodeTwcPacket(kTwcLogin, std::string("7\0PW\0", 5) + std::string(300, '\xFF'));
  ASSERT_EQ(p.size(), kTwcHeaderSize + 305 + 1);
  // Type 101 is 0x65, and the length 305 is 0x0131, sent as 31 01.
  EXPECT_EQ(p.substr(0, 9), std::string("\x16\x65\x65\x31\x01\x31\x01\0\0", 9));
  // '7' + 'P' + 'W' + 300 * 255, low byte
  EXPECT_EQ(static_cast<uint8_t>(p.back()), (0x37 + 0x50 + 0x57 + 300 * 255) & 0xFF);
}

TEST(TwcPacket, EmptyPayloadIsHeaderAndZeroSum) {
  EXPECT_EQ(EncodeTwcPacket(kTwcDisconnect, ""), std::string("\x16\x6B\x6B\0\0\0\0\0\0\0", 10));
}

TEST(TwcPacket, DecodesWhatItEncodesAndLeavesTheRest) {
  const std::string payload("HANDLE\0Real Name\0", 17);
  const std::string p = EncodeTwcPacket(kTwcSignUpOrMenu, payload) + "tail";
  const TwcDecoded d = DecodeTwcPacket(p);
  ASSERT_EQ(d.frame, TwcFrame::kOk) << TwcFrameName(d.frame);
  EXPECT_EQ(d.type, kTwcSignUpOrMenu);
  EXPECT_EQ(d.payload, payload);
  EXPECT_EQ(p.substr(d.consumed), "tail");
}

// Each bad packet is refused with what was wrong, never read past its end.
TEST(TwcPacket, BadHeadersAreRefused) {
  // The literal is split so that the digit 0 is not read as part of the octal escape \0. The
  // packet has 17 bytes: the SYN at 0, types at 1 and 2, lengths at 3 to 6, spare bytes at 7 and
  // 8, the payload at 9 to 15 and the sum at 16. The offsets in the cases below follow from this.
  const std::string good = EncodeTwcPacket(kTwcFileChunk, std::string("F.ZIP\0" "0", 7));
  // Takes the packet by value, so good stays intact and calls can be nested to change two bytes.
  auto with = [](std::string p, size_t at, char c) {
    p[at] = c;
    return p;
  };
  const struct {
    const char* what;
    std::string bytes;
    TwcFrame frame;
  } cases[] = {
      {"empty", "", TwcFrame::kShort},
      {"SYN only", "\x16", TwcFrame::kShort},
      {"header cut", good.substr(0, 6), TwcFrame::kShort},
      {"payload cut", good.substr(0, 12), TwcFrame::kShort},
      {"checksum missing", good.substr(0, good.size() - 1), TwcFrame::kShort},
      {"not SYN", with(good, 0, 'A'), TwcFrame::kNoSyn},
      {"second type differs", with(good, 2, 105), TwcFrame::kTypeMismatch},
      {"second length low differs", with(good, 5, 8), TwcFrame::kLengthMismatch},
      {"second length high differs", with(good, 6, 1), TwcFrame::kLengthMismatch},
      {"length says more than there is", with(with(good, 3, 40), 5, 40), TwcFrame::kShort},
      {"checksum off by one", with(good, good.size() - 1, static_cast<char>(good.back() + 1)), TwcFrame::kBadChecksum},
      {"payload byte changed", with(good, 10, 'x'), TwcFrame::kBadChecksum},
  };
  for (const auto& c : cases) {
    const TwcDecoded d = DecodeTwcPacket(c.bytes);
    EXPECT_EQ(d.frame, c.frame) << c.what << ": " << TwcFrameName(d.frame);
    // A refused packet must consume nothing and hand out no payload, so a caller cannot mistake
    // part of it for data.
    EXPECT_EQ(d.consumed, 0u) << c.what;
    EXPECT_TRUE(d.payload.empty()) << c.what;
  }
}

TEST(TwcPacket, LengthIsLittleEndianAndTheTwoSpareBytesAreNotRead) {
  std::string p = EncodeTwcPacket(kTwcLogin, std::string(300, 'a'));
  // The spare bytes lie outside the payload, so changing them leaves the sum valid too.
  p[7] = 'x';
  p[8] = 'y';
  TwcHeader h;
  ASSERT_EQ(DecodeTwcHeader(std::string_view(p).substr(1), h), TwcFrame::kOk);
  EXPECT_EQ(h.length, 300);
  EXPECT_EQ(DecodeTwcPacket(p).frame, TwcFrame::kOk);
}

TEST(TwcPacket, FieldsSplitAtNulWithinTheReadLimit) {
  const struct {
    const char* what;
    std::string payload;
    std::vector<std::string> fields;
  } cases[] = {
      {"empty", "", {}},
      {"one", "abc", {"abc"}},
      {"trailing NUL", std::string("7\0PW\0", 5), {"7", "PW"}},
      {"empty field kept", std::string("a\0\0b", 4), {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTwcFields(c.payload), c.fields) << c.what;

  std::string many;
  // Makes 25 fields ending in NUL. The first 19 are split off and the 20th holds "20" up to "25"
  // with the NULs between them.
  for (int i = 1; i <= 25; ++i) many += std::to_string(i) + '\0';
  const std::vector<std::string> f = SplitTwcFields(many);
  ASSERT_EQ(f.size(), kTwcMaxFields);
  EXPECT_EQ(f[18], "19");
  EXPECT_EQ(f[19].substr(0, 3), std::string("20\0", 3));  // the last keeps the rest

  const std::string big = std::string(3000, 'z');
  EXPECT_EQ(SplitTwcFields(big).at(0).size(), kTwcPayloadReadLimit);
  EXPECT_EQ(TwcField(f, 2), "2");
  EXPECT_EQ(TwcField(f, 0), "");
  EXPECT_EQ(TwcField(f, 21), "");
}

TEST(TwcPacket, FileDataStartsWithTheOffsetLittleEndian) {
  // The literal is split because a and b are hex digits and would extend the \x01 escape.
  EXPECT_EQ(TwcFileData(0x01020304, "ab"), std::string("\x04\x03\x02\x01" "ab"));
}

}  // namespace
}  // namespace quorim
