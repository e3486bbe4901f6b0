// The shared body of the record decoders' fuzz targets: any bytes of a
// record file decode, and what decodes writes back to the same record
// (encoding what was decoded, then decoding and encoding again, changes
// nothing more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/record.h"

namespace quorim::fuzz {

template <class R>
void DecodeRecords(const rec::Layout<R>& layout, const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  R short_record;
  if (size < layout.size) {
    if (rec::Decode(layout, bytes, short_record)) __builtin_trap();  // a cut-short record
    return;
  }
  for (size_t at = 0; at + layout.size <= size && at < 8 * layout.size; at += layout.size) {
    std::span<const uint8_t> one = bytes.subspan(at, layout.size);
    R first;
    if (!rec::Decode(layout, one, first)) __builtin_trap();
    std::vector<uint8_t> buf(one.begin(), one.end());
    rec::Encode(layout, first, buf);
    R second;
    if (!rec::Decode(layout, buf, second)) __builtin_trap();
    std::vector<uint8_t> again = buf;
    rec::Encode(layout, second, again);
    if (again != buf) __builtin_trap();
  }
}

}  // namespace quorim::fuzz
