// Templates of the record-layout facility (included by platform/record.h).
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorim::rec {

namespace detail {

// Maps a pointer-to-member type to the type of the member it points at. The primary template is
// only declared, so using it with anything but a pointer to member fails to compile.
template <class T>
struct MemberType;
template <class R, class T>
struct MemberType<T R::*> {
  using type = T;
};

// Bytes a field covers in the record.
template <class R>
size_t Extent(const Field<R>& f) {
  // The cast comes first so that the product is computed in size_t. Width 3 with count 2 covers 6
  // bytes.
  return static_cast<size_t>(f.width) * f.count;
}

// "" when the field's width and count fit the kind of its member.
template <class T>
std::string CheckKind(uint32_t width, uint32_t count) {
  auto need = [&](bool ok, const char* what) { return ok ? std::string() : std::string(what); };
  // Tested before the kind, so a zero count is refused for scalars and vectors alike.
  if (count == 0) return "count must be at least 1";
  if constexpr (std::is_same_v<T, int16_t>) {
    return need(width == 2 && count == 1, "i16 needs width 2, count 1");
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return need(width == 4 && count == 1, "i32 needs width 4, count 1");
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return need(width == 1 && count == 1, "byte needs width 1, count 1");
  } else if constexpr (std::is_same_v<T, float>) {
    return need(width == 4 && count == 1, "single needs width 4, count 1");
  } else if constexpr (std::is_same_v<T, bool>) {
    return need((width == 1 || width == 2) && count == 1, "bool needs width 1 or 2, count 1");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return need(width >= 1 && count == 1, "text needs width >= 1, count 1");
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return need(width >= 1, "bytes need width >= 1");
  } else if constexpr (std::is_same_v<T, std::vector<int16_t>>) {
    return need(width == 2, "i16 elements need width 2");
  } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
    return need(width == 4, "i32 elements need width 4");
  } else {
    // The condition depends on T, so it fires only when a member type has no branch above.
    // DecodeValue and EncodeValue take the same set of types, so a new kind needs a branch in all
    // three.
    static_assert(std::is_same_v<T, std::vector<std::string>>);
    return need(width >= 1, "text elements need width >= 1");
  }
}

[[noreturn]] void FieldOutside(const char* layout, const char* field);

// Tests a field against both the declared record size and the buffer really given. A 4-byte field
// at offset 2 ends at 6, so a record of 4 bytes is reported through FieldOutside, which does not
// return.
template <class R>
void CheckInside(const Layout<R>& layout, const Field<R>& f, size_t buf_size) {
  size_t end = static_cast<size_t>(f.offset) + Extent(f);
  if (end > layout.size || end > buf_size) FieldOutside(layout.name, f.name);
}

// Does no bounds check itself: Decode runs CheckInside on the fields first. Fixed-size numbers
// ignore width and rely on it having the value CheckKind demands. Vectors are replaced whole,
// ending with the field's declared extent whatever they held before.
template <class T>
void DecodeValue(const uint8_t* p, uint32_t width, uint32_t count, T& v) {
  if constexpr (std::is_same_v<T, int16_t>) {
    v = GetI16(p);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    v = GetI32(p);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    v = *p;
  } else if constexpr (std::is_same_v<T, float>) {
    v = GetSingle(p);
  } else if constexpr (std::is_same_v<T, bool>) {
    // Any non-zero value is true, not just the -1 or 0xFF that EncodeValue writes.
    v = width == 2 ? GetI16(p) != 0 : *p != 0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = GetText(p, width);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    v.assign(p, p + static_cast<size_t>(width) * count);
  } else if constexpr (std::is_same_v<T, std::vector<int16_t>>) {
    v.resize(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = GetI16(p + 2 * i);
  } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
    v.resize(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = GetI32(p + 4 * i);
  } else {
    v.resize(count);
    // Each element is a slot of its own: with width 3, element 1 is read from bytes 3 to 5.
    for (uint32_t i = 0; i < count; ++i) v[i] = GetText(p + static_cast<size_t>(width) * i, width);
  }
}

// Missing vector elements are written as 0 (numbers) or blanks (text);
// elements beyond count are not written.
template <class T>
void EncodeValue(uint8_t* p, uint32_t width, uint32_t count, const T& v) {
  if constexpr (std::is_same_v<T, int16_t>) {
    PutI16(p, v);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    PutI32(p, v);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    *p = v;
  } else if constexpr (std::is_same_v<T, float>) {
    PutSingle(p, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (width == 2) {
      PutI16(p, v ? -1 : 0);
    } else {
      *p = v ? 0xFF : 0;
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    PutText(p, width, v);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    size_t n = static_cast<size_t>(width) * count;
    // Bounds the copy on both sides: for a 4-byte field, a 2-byte vector is copied and followed by
    // two zeros, while a 6-byte one loses its last two.
    size_t have = std::min(n, v.size());
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(have), p);
    std::fill(p + have, p + n, uint8_t{0});
  } else if constexpr (std::is_same_v<T, std::vector<int16_t>>) {
    for (uint32_t i = 0; i < count; ++i) PutI16(p + 2 * i, i < v.size() ? v[i] : int16_t{0});
  } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
    for (uint32_t i = 0; i < count; ++i) PutI32(p + 4 * i, i < v.size() ? v[i] : 0);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      PutText(p + static_cast<size_t>(width) * i, width,
              i < v.size() ? std::string_view(v[i]) : std::string_view());
    }
  }
}

}  // namespace detail

// Returns "" for a usable layout, otherwise a message about the first problem found. Gaps between
// fields are accepted.
template <class R>
std::string Validate(const Layout<R>& layout) {
  std::string where = std::string(layout.name ? layout.name : "?") + ": ";
  if (layout.size == 0) return where + "record size is 0";
  std::vector<std::pair<size_t, const Field<R>*>> spans;
  for (const Field<R>& f : layout.fields) {
    // Only the type of the member pointer matters here, so no record object is needed.
    std::string kind = std::visit(
        [&](auto m) {
          using T = typename detail::MemberType<decltype(m)>::type;
          return detail::CheckKind<T>(f.width, f.count);
        },
        f.member);
    if (!kind.empty()) return where + "field " + f.name + ": " + kind;
    // The end is exclusive, so a field may finish exactly at the record size. Four 2-byte elements
    // at offset 4 end at 12 and fail in a 10-byte record.
    if (static_cast<size_t>(f.offset) + detail::Extent(f) > layout.size) {
      return where + "field " + f.name + " ends at " +
             std::to_string(f.offset + detail::Extent(f)) + ", past the record size " +
             std::to_string(layout.size);
    }
    spans.emplace_back(f.offset, &f);
  }
  // With fields in offset order, comparing neighbours is enough: if no neighbours overlap, the
  // ends rise along the list and no more distant pair can overlap either.
  std::sort(spans.begin(), spans.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < spans.size(); ++i) {
    const Field<R>& prev = *spans[i - 1].second;
    // Touching is allowed: a field covering bytes 0 and 1 may be followed by one at offset 2, but
    // not by one at 1.
    if (prev.offset + detail::Extent(prev) > spans[i].first) {
      return where + "fields " + prev.name + " and " + spans[i].second->name + " overlap";
    }
  }
  return "";
}

// Too few bytes give false, while a field lying outside the record goes to FieldOutside. Bytes
// after layout.size are ignored.
template <class R>
bool Decode(const Layout<R>& layout, std::span<const uint8_t> bytes, R& out) {
  if (bytes.size() < layout.size) return false;
  // Checks all fields before decoding the first, so a bad layout is reported while out is still
  // unchanged.
  for (const Field<R>& f : layout.fields) detail::CheckInside(layout, f, bytes.size());
  for (const Field<R>& f : layout.fields) {
    std::visit([&](auto m) { detail::DecodeValue(bytes.data() + f.offset, f.width, f.count, out.*m); },
               f.member);
  }
  return true;
}

// Writes just the bytes that fields cover and leaves the rest of buf as it was, so a caller can
// update a record without losing its reserved bytes. As in Decode, the bounds of all fields are
// checked before the first write.
template <class R>
void Encode(const Layout<R>& layout, const R& in, std::span<uint8_t> buf) {
  for (const Field<R>& f : layout.fields) detail::CheckInside(layout, f, buf.size());
  for (const Field<R>& f : layout.fields) {
    std::visit([&](auto m) { detail::EncodeValue(buf.data() + f.offset, f.width, f.count, in.*m); },
               f.member);
  }
}

template <class R>
std::vector<uint8_t> EncodeNew(const Layout<R>& layout, const R& in) {
  // Starting from zeros makes the gaps between fields come out as 0.
  std::vector<uint8_t> buf(layout.size, 0);
  Encode(layout, in, buf);
  return buf;
}

}  // namespace quorim::rec
