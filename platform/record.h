// The record-layout facility. Every fixed-length record format of the system
// is declared once, as data, next to the code that owns it:
//
//   struct ChannelStatus {
//     int16_t speed = 0;
//     std::string activity;            // s20
//     std::vector<int16_t> counters;   // 4 x i16
//     static const rec::Layout<ChannelStatus>& Layout();
//   };
//   const rec::Layout<ChannelStatus>& ChannelStatus::Layout() {
//     static const rec::Layout<ChannelStatus> l{"ChannelStatus", 106, {
//         {"speed", 0, 2, &ChannelStatus::speed},
//         {"activity", 2, 20, &ChannelStatus::activity},
//         {"counters", 22, 2, &ChannelStatus::counters, 4},
//     }};
//     return l;
//   }
//
// The kind of a field follows from its member's type:
//   int16_t -> i16 LE (width 2)      int32_t -> i32 LE (width 4)
//   uint8_t -> one byte (width 1)    float   -> 4-byte IEEE single (width 4)
//   bool    -> -1 true / 0 false, as i16 (width 2) or one byte (width 1);
//              any non-zero value reads as true
//   std::string          -> sN, blank-padded text of `width` bytes
//   std::vector<uint8_t> -> raw bytes, `width` of them, kept exactly
//   std::vector<int16_t|int32_t|std::string|uint8_t> with count > 1 ->
//              `count` consecutive elements of `width` bytes each
//
// Reading an sN trims trailing blanks and reads NUL as blank (so a field of
// NULs is empty); writing pads with blanks and cuts text that is too long.
// Encode writes only declared fields, so reserved bytes keep what the buffer
// held: rewrites keep them, new records (EncodeNew) hold zeros there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorim::rec {

// Little-endian scalar access on raw bytes (no bounds checks: callers pass
// offsets from a validated layout).
int16_t GetI16(const uint8_t* p);
int32_t GetI32(const uint8_t* p);
float GetSingle(const uint8_t* p);
void PutI16(uint8_t* p, int16_t v);
void PutI32(uint8_t* p, int32_t v);
void PutSingle(uint8_t* p, float v);
// sN text: trailing blanks trimmed, NUL read as blank.
std::string GetText(const uint8_t* p, size_t width);
// Blank-padded, cut to width.
void PutText(uint8_t* p, size_t width, std::string_view s);

template <class R>
using Member = std::variant<int16_t R::*, int32_t R::*, uint8_t R::*, float R::*, bool R::*,
                            std::string R::*, std::vector<uint8_t> R::*,
                            std::vector<int16_t> R::*, std::vector<int32_t> R::*,
                            std::vector<std::string> R::*>;

template <class R>
struct Field {
  const char* name;
  uint32_t offset;  // from the start of the record
  uint32_t width;   // of one element
  Member<R> member;
  uint32_t count = 1;  // elements, for vector members other than raw bytes
};

template <class R>
struct Layout {
  const char* name;
  size_t size;  // bytes in one record
  std::vector<Field<R>> fields;
};

// Checks a layout: every field inside the record, widths fitting their kind,
// no two fields overlapping. Returns "" or a description of the first fault.
template <class R>
std::string Validate(const Layout<R>& layout);

// Decodes bytes (at least layout.size of them) into out. Returns false
// (out untouched) when bytes is short.
template <class R>
bool Decode(const Layout<R>& layout, std::span<const uint8_t> bytes, R& out);

// Writes the declared fields of in over buf (at least layout.size bytes);
// other bytes stay as they are.
template <class R>
void Encode(const Layout<R>& layout, const R& in, std::span<uint8_t> buf);

// A new record: zeros, then the declared fields.
template <class R>
std::vector<uint8_t> EncodeNew(const Layout<R>& layout, const R& in);

}  // namespace quorim::rec

#include "platform/record_impl.h"
