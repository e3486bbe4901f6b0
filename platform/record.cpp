/*
 * Builds and splits values with shifts, so the stored byte order does not depend on the host.
 * Singles pass through the 32-bit integer pair as bit patterns and take their byte order from it.
 */
#include "platform/record.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace quorim::rec {

int16_t GetI16(const uint8_t* p) {
  // Bytes FE FF combine to 0xFFFE, which the signed cast turns into -2.
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t GetI32(const uint8_t* p) {
  // Widened before shifting: as a plain int, a top byte of 0x80 or more would shift into the sign
  // bit.
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

float GetSingle(const uint8_t* p) {
  return std::bit_cast<float>(static_cast<uint32_t>(GetI32(p)));
}

void PutI16(uint8_t* p, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}

void PutI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void PutSingle(uint8_t* p, float v) {
  PutI32(p, static_cast<int32_t>(std::bit_cast<uint32_t>(v)));
}

std::string GetText(const uint8_t* p, size_t width) {
  std::string s(reinterpret_cast<const char*>(p), width);
  for (char& c : s) {
    if (c == '\0') c = ' ';
  }
  // Leading and inner blanks stay. "R2" plus two blanks gives end 1 and length 2; an all-blank
  // field gives npos and becomes empty.
  size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

void PutText(uint8_t* p, size_t width, std::string_view s) {
  // Capping n at width also keeps width - n below from wrapping around.
  size_t n = s.size() < width ? s.size() : width;
  if (n > 0) std::memcpy(p, s.data(), n);
  std::memset(p + n, ' ', width - n);
}

namespace detail {
void FieldOutside(const char* layout, const char* field) {
  // A null name becomes "?" because appending a null pointer to a std::string is undefined.
  throw std::logic_error(std::string("record layout ") + (layout ? layout : "?") + ": field " +
                         (field ? field : "?") + " lies outside the record or buffer");
}
}  // namespace detail

}  // namespace quorim::rec
