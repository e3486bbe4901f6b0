/*
 * Builds and takes apart the blocks and file headers of the X/YMODEM family, in memory only and
 * with no state between calls. The Build functions return byte vectors; YMODEM and Telink headers
 * have matching parsers, which return nullopt for input they cannot use. A built header is a bare
 * body: BuildBlock adds the start byte, number and check around it.
 */
#include "xfer/xy_block.h"

#include <algorithm>

#include "xfer/crc.h"

namespace quorim::xfer {

// Lays out start, number, its complement, the body and the check; number 1 is followed by 254.
// Data beyond length is cut off. The reserve covers 3 leading bytes plus a CRC of 2.
std::vector<uint8_t> BuildBlock(uint8_t start, uint8_t number, const uint8_t* data, size_t n,
                                size_t length, bool sum_check) {
  std::vector<uint8_t> out;
  out.reserve(length + 5);
  out.push_back(start);
  out.push_back(number);
  out.push_back(static_cast<uint8_t>(255 - number));
  size_t take = std::min(n, length);
  out.insert(out.end(), data, data + take);
  // Pads a short body before the check is computed, so the check covers the padding too.
  out.resize(3 + length, kSub);
  const uint8_t* body = out.data() + 3;
  BlockCheck check = BlockChecks(body, length);
  if (sum_check) {
    out.push_back(check.sum);
  } else {
    out.push_back(check.crc_high());
    out.push_back(check.crc_low());
  }
  return out;
}

// Fits by construction: at most 900 name bytes, a NUL, up to 19 digits and a blank make 921 of
// 1024. A negative size is written as 0.
std::vector<uint8_t> BuildYmodemHeader(const std::string& name, int64_t size) {
  std::vector<uint8_t> out(1024, 0);
  std::string text = name.substr(0, 900);
  text.push_back('\0');
  text += std::to_string(size < 0 ? 0 : size);
  text.push_back(' ');
  std::copy(text.begin(), text.end(), out.begin());
  return out;
}

namespace {

// Reads an unsigned number of the given base at data[pos..end); returns the
// digit count (0: none) and stops at the first non-digit. More than
// max_digits digits makes it fail (-1).
int ReadNumber(const uint8_t* data, size_t end, size_t& pos, int base, int max_digits,
               int64_t& value) {
  value = 0;
  int digits = 0;
  while (pos < end) {
    int d = data[pos];
    // The last digit accepted follows the base: '7' for 8, '9' for 10. Bases above 10 would need
    // letters, which this does not read.
    if (d < '0' || d > '0' + base - 1) break;
    // Checked before the value grows, so with the limit of 12 used here it cannot overflow 64
    // bits.
    if (++digits > max_digits) return -1;
    value = value * base + (d - '0');
    ++pos;
  }
  return digits;
}

}  // namespace

std::optional<YmodemHeader> ParseYmodemHeader(const uint8_t* data, size_t n) {
  YmodemHeader h;
  if (n == 0) return std::nullopt;
  if (data[0] == 0) {
    h.end_of_batch = true;
    return h;
  }
  const uint8_t* nul = std::find(data, data + n, uint8_t{0});
  // A name with no NUL within n bytes is refused rather than read past the end.
  if (nul == data + n) return std::nullopt;
  h.name.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(nul - data));
  size_t pos = static_cast<size_t>(nul - data) + 1;
  // The size runs to the next blank (or NUL: some senders end it there).
  int64_t size = 0;
  // No digits at all is accepted and gives size 0; more than 12 rejects the header.
  int digits = ReadNumber(data, n, pos, 10, 12, size);
  if (digits < 0) return std::nullopt;
  if (pos < n && data[pos] != ' ' && data[pos] != 0) return std::nullopt;
  h.size = size;
  if (pos < n && data[pos] == ' ') {
    ++pos;
    int64_t mtime = 0;
    int md = ReadNumber(data, n, pos, 8, 12, mtime);
    // The time is octal, so "17" reads as 15. A malformed one is dropped without rejecting the
    // name and size.
    if (md > 0 && (pos == n || data[pos] == ' ' || data[pos] == 0)) h.mtime = mtime;
  }
  return h;
}

std::vector<uint8_t> BuildTelinkHeader(const std::string& name, uint32_t size) {
  std::vector<uint8_t> out(128, 0);
  // Low byte first: 258 is stored as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(size >> (8 * i));
  std::string n = name.substr(0, 12);
  std::copy(n.begin(), n.end(), out.begin() + 8);
  return out;
}

std::optional<TelinkHeader> ParseTelinkHeader(const uint8_t* data, size_t n) {
  // 20 bytes reach the end of the name field, which starts at 8 and is 12 long.
  if (n < 20) return std::nullopt;
  TelinkHeader h;
  for (int i = 0; i < 4; ++i) h.size |= static_cast<uint32_t>(data[i]) << (8 * i);
  std::string name(reinterpret_cast<const char*>(data + 8), 12);
  size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  // Blanks are trimmed at both ends; a field of blanks gives an empty name.
  size_t first = name.find_first_not_of(' ');
  size_t last = name.find_last_not_of(' ');
  h.name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  return h;
}

// Pads or cuts the part before the first dot to 8 and keeps up to 3 characters after it: "AB.TXT"
// becomes "AB", six blanks, "TXT". A name without a dot is returned unchanged, whatever its
// length.
std::string Modem7Form(const std::string& file_name) {
  size_t dot = file_name.find('.');
  if (dot == std::string::npos) return file_name;
  std::string base = file_name.substr(0, dot);
  base.resize(8, ' ');
  return base + file_name.substr(dot + 1, 3);
}

uint8_t Modem7Sum(const std::string& modem7_name) {
  // Starts from kSub, so that byte counts in the sum although it is not in the name; the result is
  // kept modulo 256.
  unsigned sum = kSub;
  for (unsigned char c : modem7_name) sum += c;
  return static_cast<uint8_t>(sum);
}

}  // namespace quorim::xfer
