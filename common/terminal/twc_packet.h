// The graphical client's packets on the caller line: SYN, the type twice,
// the payload length twice (16-bit little-endian), two zero bytes, the
// payload and an 8-bit sum of the payload bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace quorim
