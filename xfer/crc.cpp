/*
 * Computes two CRCs and an 8-bit sum byte by byte, using two 256-entry tables built at compile
 * time. The CRC-16 shifts left and indexes by its high byte; the CRC-32 shifts right and indexes
 * by its low byte. The buffer functions loop over the single-byte steps, so data may arrive in
 * pieces if the running value is passed back in.
 */
#include "xfer/crc.h"

#include <array>

namespace quorim::xfer {
namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Table = MakeCrc32Table();

}  // namespace

uint16_t Crc16Update(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t Crc16(const uint8_t* data, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) crc = Crc16Update(crc, data[i]);
  return crc;
}

uint32_t Crc32Update(uint32_t reg, uint8_t byte) {
  return kCrc32Table[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

uint32_t Crc32Register(const uint8_t* data, size_t n, uint32_t reg) {
  for (size_t i = 0; i < n; ++i) reg = Crc32Update(reg, data[i]);
  return reg;
}

uint32_t Crc32(const uint8_t* data, size_t n) { return ~Crc32Register(data, n); }

BlockCheck BlockChecks(const uint8_t* data, size_t n) {
  BlockCheck r;
  // Wrapping would do no harm, since only the low 8 bits are kept.
  unsigned sum = 0;
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += data[i];
    crc = Crc16Update(crc, data[i]);
  }
  r.sum = static_cast<uint8_t>(sum & 0xFF);
  r.crc = crc;
  return r;
}

}  // namespace quorim::xfer
