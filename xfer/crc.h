// Block checks of the file-transfer protocols, table driven.
// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR; check
// value 0x31C3 over "123456789") serves Xmodem/Ymodem blocks and Zmodem
// CRC-16 headers and data. CRC-32 (reflected 0xEDB88320, the Ethernet/zip
// CRC; check value 0xCBF43926) serves Zmodem's 32-bit frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorim::xfer {

// One byte into a running CRC-16/XMODEM.
uint16_t Crc16Update(uint16_t crc, uint8_t byte);
// CRC-16/XMODEM of n bytes, continuing from crc (0 to start).
uint16_t Crc16(const uint8_t* data, size_t n, uint16_t crc = 0);

// One byte into a running CRC-32 register. The register starts at
// 0xFFFFFFFF and the finished CRC is its complement (Zmodem sends that
// complement low byte first).
uint32_t Crc32Update(uint32_t reg, uint8_t byte);
// The register after n more bytes.
uint32_t Crc32Register(const uint8_t* data, size_t n, uint32_t reg = 0xFFFFFFFFu);
// Finished CRC-32 of n bytes (init 0xFFFFFFFF, final complement).
uint32_t Crc32(const uint8_t* data, size_t n);

// The 8-bit sum and the CRC-16 of a block in one pass (Xmodem family).
struct BlockCheck {
  uint8_t sum = 0;
  uint16_t crc = 0;
  uint8_t crc_high() const { return static_cast<uint8_t>(crc >> 8); }
  uint8_t crc_low() const { return static_cast<uint8_t>(crc & 0xFF); }
};
BlockCheck BlockChecks(const uint8_t* data, size_t n);

}  // namespace quorim::xfer
