/*
 * Builds and takes apart the client's framed packets in memory, without touching the line.
 * Encoding writes header, payload and sum in one string. Decoding checks the SYN, then the doubled
 * header, then that enough bytes are present, then the sum, and fills in the result after the last
 * check has passed. The field helpers work on a payload that is already unpacked.
 */
#include "common/terminal/twc_packet.h"

namespace quorim {

uint8_t TwcChecksum(std::string_view payload) {
  unsigned sum = 0;
  // Bytes count as 0 to 255, so "PW" gives 0x50 + 0x57 = 0xA7.
  for (unsigned char c : payload) sum += c;
  return static_cast<uint8_t>(sum & 0xFF);
}

std::string EncodeTwcPacket(uint8_t type, std::string_view payload) {
  // Cut before the length and the sum are taken, so both describe the bytes that are really sent.
  if (payload.size() > 0xFFFF) payload = payload.substr(0, 0xFFFF);
  // A payload of 305 bytes (0x0131) gives lo 0x31 and hi 0x01.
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

const char* TwcFrameName(TwcFrame f) {
  switch (f) {
    case TwcFrame::kOk: return "ok";
    case TwcFrame::kShort: return "short";
    case TwcFrame::kNoSyn: return "no SYN";
    case TwcFrame::kTypeMismatch: return "type mismatch";
    case TwcFrame::kLengthMismatch: return "length mismatch";
    case TwcFrame::kBadChecksum: return "bad checksum";
  }
  return "?";
}

// The size test must come first, since b() indexes without a check. out is written on success and
// otherwise left as it was.
TwcFrame DecodeTwcHeader(std::string_view h, TwcHeader& out) {
  if (h.size() < kTwcHeaderAfterSyn) return TwcFrame::kShort;
  auto b = [&](size_t i) { return static_cast<uint8_t>(h[i]); };
  if (b(0) != b(1)) return TwcFrame::kTypeMismatch;
  if (b(2) != b(4) || b(3) != b(5)) return TwcFrame::kLengthMismatch;
  out.type = b(0);
  out.length = static_cast<uint16_t>(b(2) | (b(3) << 8));
  return TwcFrame::kOk;
}

TwcDecoded DecodeTwcPacket(std::string_view bytes) {
  TwcDecoded d;
  // d starts as kShort, so empty input is reported as short.
  if (bytes.empty()) return d;
  if (static_cast<uint8_t>(bytes[0]) != kTwcSyn) {
    d.frame = TwcFrame::kNoSyn;
    return d;
  }
  TwcHeader h;
  d.frame = DecodeTwcHeader(bytes.substr(1), h);
  if (d.frame != TwcFrame::kOk) return d;
  const size_t whole = kTwcHeaderSize + h.length + 1;
  // This guards both the payload view and the read of the sum at whole - 1 below.
  if (bytes.size() < whole) {
    d.frame = TwcFrame::kShort;
    return d;
  }
  const std::string_view payload = bytes.substr(kTwcHeaderSize, h.length);
  if (static_cast<uint8_t>(bytes[whole - 1]) != TwcChecksum(payload)) {
    d.frame = TwcFrame::kBadChecksum;
    return d;
  }
  d.type = h.type;
  d.payload = std::string(payload);
  d.consumed = whole;
  return d;
}

std::vector<std::string> SplitTwcFields(std::string_view payload) {
  if (payload.size() > kTwcPayloadReadLimit) payload = payload.substr(0, kTwcPayloadReadLimit);
  std::vector<std::string> fields;
  // Stops after 19 fields, which leaves room for the remainder as the 20th.
  while (fields.size() + 1 < kTwcMaxFields) {
    const size_t nul = payload.find('\0');
    if (nul == std::string_view::npos) break;
    fields.emplace_back(payload.substr(0, nul));
    payload.remove_prefix(nul + 1);
  }
  // A closing NUL leaves nothing here, so "7\0PW\0" gives two fields, not three.
  if (!payload.empty()) fields.emplace_back(payload);
  return fields;
}

std::string TwcField(const std::vector<std::string>& fields, size_t n) {
  // Testing n >= 1 keeps n - 1 from wrapping round to a huge index.
  return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string();
}

std::string TwcFileData(uint32_t offset, std::string_view bytes) {
  std::string p;
  p.reserve(4 + bytes.size());
  for (int i = 0; i < 4; ++i) p += static_cast<char>((offset >> (8 * i)) & 0xFF);
  p += bytes;
  return p;
}

}  // namespace quorim
