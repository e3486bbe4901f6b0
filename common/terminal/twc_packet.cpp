#include "common/terminal/twc_packet.h"

namespace quorim {

uint8_t TwcChecksum(std::string_view payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  return static_cast<uint8_t>(sum & 0xFF);
}

std::string EncodeTwcPacket(uint8_t type, std::string_view payload) {
  if (payload.size() > 0xFFFF) payload = payload.substr(0, 0xFFFF);
  const auto lo = static_cast<char>(payload.size() & 0xFF);
  const auto hi = static_cast<char>((payload.size() >> 8) & 0xFF);
  std::string p;
  p.reserve(kTwcHeaderSize + payload.size() + 1);
  p += static_cast<char>(kTwcSyn);
  p += static_cast<char>(type);
  p += static_cast<char>(type);
  p += lo;
  p += hi;
  p += lo;
  p += hi;
  p += '\0';
  p += '\0';
  p += payload;
  p += static_cast<char>(TwcChecksum(payload));
  return p;
}

}  // namespace quorim
