// Hand-made record bytes for the layout tests: values are put at offsets
// taken from the format tables, little-endian by explicit shifts, so a test
// does not lean on the code it checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quorim::testfix {

class Bytes {
 public:
  explicit Bytes(size_t size, uint8_t fill = 0) : b_(size, fill) {}
  Bytes& I16(size_t off, int v) {
    b_.at(off) = static_cast<uint8_t>(v & 0xFF);
    b_.at(off + 1) = static_cast<uint8_t>((v >> 8) & 0xFF);
    return *this;
  }
  Bytes& I32(size_t off, int64_t v) {
    for (int i = 0; i < 4; ++i) b_.at(off + i) = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  // Blank-padded text of width bytes.
  Bytes& Text(size_t off, size_t width, std::string_view s) {
    for (size_t i = 0; i < width; ++i) b_.at(off + i) = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
    return *this;
  }
  Bytes& Raw(size_t off, std::initializer_list<uint8_t> v) {
    for (uint8_t x : v) b_.at(off++) = x;
    return *this;
  }
  const std::vector<uint8_t>& vec() const { return b_; }
  std::string str() const { return std::string(b_.begin(), b_.end()); }
  size_t size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

}  // namespace quorim::testfix
