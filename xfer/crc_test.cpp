/*
 * Checks the CRC functions against fixed values, then checks properties that callers can rely on:
 * split input gives the whole input's result, and a CRC-16 run over data plus its own CRC ends at
 * zero. The last test covers the combined sum and CRC.
 */
#include "xfer/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace quorim::xfer {
namespace {

// The pointer is valid only while the string lives unchanged.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Crc, CheckValuesAndKnownVectors) {
  struct Case {
    std::string in;
    uint16_t crc16;
    uint32_t crc32;
  };
  const Case cases[] = {
      {"123456789", 0x31C3, 0xCBF43926u},
      {"", 0x0000, 0x00000000u},
      {"A", 0x58E5, 0xD3D99E8Bu},
      {std::string(1, '\0'), 0x0000, 0xD202EF8Du},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc16(Bytes(c.in), c.in.size()), c.crc16) << c.in;
    EXPECT_EQ(Crc32(Bytes(c.in), c.in.size()), c.crc32) << c.in;
  }
}

TEST(Crc, IncrementalEqualsWhole) {
  std::string s;
  // Multiplying by 7, an odd number, makes the low byte run through all 256 values before it
  // repeats.
  for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>(i * 7));
  uint16_t c16 = Crc16(Bytes(s), 300);
  c16 = Crc16(Bytes(s) + 300, s.size() - 300, c16);
  EXPECT_EQ(c16, Crc16(Bytes(s), s.size()));
  uint32_t reg = Crc32Register(Bytes(s), 300);
  reg = Crc32Register(Bytes(s) + 300, s.size() - 300, reg);
  // The register is not yet complemented, hence the ~.
  EXPECT_EQ(~reg, Crc32(Bytes(s), s.size()));
}

TEST(Crc, Crc16OverDataAndItsCrcIsZero) {
  // How a receiver may check a block: the CRC run over the data and the
  // two CRC bytes (high first) ends at 0.
  std::string s = "ZMODEM frame";
  uint16_t c = Crc16(Bytes(s), s.size());
  s.push_back(static_cast<char>(c >> 8));
  s.push_back(static_cast<char>(c & 0xFF));
  EXPECT_EQ(Crc16(Bytes(s), s.size()), 0);
}

TEST(Crc, BlockChecksGivesSumAndCrc) {
  std::string s = "123456789";
  BlockCheck b = BlockChecks(Bytes(s), s.size());
  EXPECT_EQ(b.crc, 0x31C3);
  EXPECT_EQ(b.crc_high(), 0x31);
  EXPECT_EQ(b.crc_low(), 0xC3);
  // The digits add up to 477, which leaves 221 in 8 bits.
  EXPECT_EQ(b.sum, static_cast<uint8_t>(('1' + '9') * 9 / 2));
  std::string ff(128, '\xFF');
  EXPECT_EQ(BlockChecks(Bytes(ff), ff.size()).sum, static_cast<uint8_t>(128 * 255));
}

}  // namespace
}  // namespace quorim::xfer
