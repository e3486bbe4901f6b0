// The graphical client's packets on the caller line: SYN, the type twice,
// the payload length twice (16-bit little-endian), two zero bytes, the
// payload and an 8-bit sum of the payload bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

inline constexpr uint8_t kTwcSyn = 22;
inline constexpr uint8_t kTwcEtb = 23;
inline constexpr size_t kTwcHeaderSize = 9;  // SYN .. the two zero bytes

// Packet types.
inline constexpr uint8_t kTwcSignUpOrMenu = 100;
inline constexpr uint8_t kTwcLogin = 101;
inline constexpr uint8_t kTwcLoginRefused = 102;
inline constexpr uint8_t kTwcFileChunk = 104;
inline constexpr uint8_t kTwcFileStream = 105;
inline constexpr uint8_t kTwcDisconnect = 107;

// The sum of the payload bytes AND 255.
uint8_t TwcChecksum(std::string_view payload);

// One whole packet, ready for a single write. A payload longer than 65535
// bytes is cut to that (the length field cannot say more).
std::string EncodeTwcPacket(uint8_t type, std::string_view payload);

// The 8 header bytes after the SYN: type, type, length, length, two bytes
// not read.
inline constexpr size_t kTwcHeaderAfterSyn = kTwcHeaderSize - 1;

// What a look at received bytes found.
enum class TwcFrame {
  kOk,
  kShort,           // fewer bytes than the header or its length says
  kNoSyn,           // the first byte is not SYN
  kTypeMismatch,    // the repeated type differs
  kLengthMismatch,  // the repeated length differs
  kBadChecksum,
};

// "ok", "short", "no SYN" ...: for log lines and test messages.
const char* TwcFrameName(TwcFrame f);

struct TwcHeader {
  uint8_t type = 0;
  uint16_t length = 0;
};

// Checks the 8 bytes that follow the SYN (more are not looked at).
TwcFrame DecodeTwcHeader(std::string_view afterSyn, TwcHeader& out);

struct TwcDecoded {
  TwcFrame frame = TwcFrame::kShort;
  uint8_t type = 0;
  std::string payload;
  size_t consumed = 0;  // bytes of the whole packet when kOk, else 0
};

// One whole packet from the front of bytes (SYN first). Bytes after it are
// left (consumed says where it ended). Never reads past bytes.
TwcDecoded DecodeTwcPacket(std::string_view bytes);

// How received payloads are read: cut to 2048 bytes, split at NUL into at
// most 20 fields (the 20th keeps any NULs after it).
inline constexpr size_t kTwcPayloadReadLimit = 2048;
inline constexpr size_t kTwcMaxFields = 20;
std::vector<std::string> SplitTwcFields(std::string_view payload);

// Field n (1-based) of fields, "" when there are fewer.
std::string TwcField(const std::vector<std::string>& fields, size_t n);

// The board's file-data payload: the offset as 4 bytes little-endian, then
// the bytes.
std::string TwcFileData(uint32_t offset, std::string_view bytes);

}  // namespace quorim
