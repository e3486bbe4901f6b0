// Wire formats of the XMODEM family: data blocks, the Ymodem and TeLink
// header blocks (block 0) and the Modem7 file-name exchange. Pure functions
// over bytes; nothing here touches the line or the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorim::xfer {

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kSyn = 0x16;  // TeLink header block
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kSub = 0x1A;  // fills the last block of a file

// One block as it goes on the wire: start byte, number, 255 - number, data
// (shorter data is filled with SUB up to the block length), then the check:
// CRC-16 high byte first, or the 8-bit sum when sum_check is set (TeLink
// header). length is 128 or 1024.
std::vector<uint8_t> BuildBlock(uint8_t start, uint8_t number, const uint8_t* data, size_t n,
                                size_t length, bool sum_check);

// Ymodem block 0: "NAME.EXT" NUL size-in-decimal, a blank, NUL to the end.
// 1024 bytes (sent with STX). The name is given as it should go out.
std::vector<uint8_t> BuildYmodemHeader(const std::string& name, int64_t size);

// What a received Ymodem block 0 says.
struct YmodemHeader {
  bool end_of_batch = false;  // first byte NUL: no more files
  std::string name;           // raw text before the first NUL (not yet made safe)
  int64_t size = 0;           // 0: not announced
  std::optional<int64_t> mtime;  // seconds since 1970 (octal on the wire), when sent
};

// Parses block 0 data. nullopt when the block is unusable: no NUL in it, or
// a size that is not a plain decimal number of sane width (the sender's
// text is not trusted: no sign, at most 12 digits). A missing size (no
// digits) reads as 0; a missing or malformed date is left out.
std::optional<YmodemHeader> ParseYmodemHeader(const uint8_t* data, size_t n);

// TeLink header block data (128 bytes): size as 4-byte little-endian, 4 zero
// bytes (date, time), the name, NUL to the end.
std::vector<uint8_t> BuildTelinkHeader(const std::string& name, uint32_t size);

struct TelinkHeader {
  uint32_t size = 0;
  std::string name;  // up to 12 characters from offset 8, cut at NUL, blanks trimmed
};

// nullopt when the data is shorter than 20 bytes.
std::optional<TelinkHeader> ParseTelinkHeader(const uint8_t* data, size_t n);

// The Modem7 form of a file name: "README.TXT" -> "README  TXT" (name part
// padded or cut to 8, up to 3 after the dot); a name without a dot stays.
std::string Modem7Form(const std::string& file_name);

// The Modem7 check byte: the sum of the name's bytes and the closing SUB.
uint8_t Modem7Sum(const std::string& modem7_name);

}  // namespace quorim::xfer
