/*
 * Holds the colour file as one flat run of 105 shorts and gives access to it by colour code.
 * LoadColorTable clears the table, pads the file's bytes to a full record and decodes that through
 * Layout, while Entry and SetEntry share the index 3 * (code - 1).
 */
#include "common/records/color_table.h"

#include <algorithm>
#include <cerrno>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<ColorTable>& ColorTable::Layout() {
  static const rec::Layout<ColorTable> l{"ColorTable", kColorTableSize, {
      {"values", 0, 2, &ColorTable::values, 3 * kColorCodes},
  }};
  return l;
}

ColorEntry ColorTable::Entry(int code) const {
  // The vector is public, so its size is tested too; code 35 reads indices 102 to 104, the last of
  // the 105.
  if (code < 1 || code > kColorCodes || values.size() < 3u * kColorCodes) return {};
  size_t i = 3u * static_cast<size_t>(code - 1);
  return {values[i], values[i + 1], values[i + 2]};
}

void ColorTable::SetEntry(int code, ColorEntry e) {
  if (code < 1 || code > kColorCodes) return;
  // Brings a shortened vector back to full size so the writes stay in range; existing values are
  // kept.
  values.resize(3u * kColorCodes, 0);
  size_t i = 3u * static_cast<size_t>(code - 1);
  values[i] = e.intensity;
  values[i + 1] = e.foreground;
  values[i + 2] = e.background;
}

IoStatus LoadColorTable(const std::string& dir, ColorTable& out) {
  out = ColorTable{};
  const std::string path = SharedFilePath(dir, kColorTableFile);
  std::string bytes;
  IoStatus s = ReadFile(path, bytes);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  // An empty file counts as success with no colours, unlike one of 1 to 209 bytes.
  if (bytes.empty()) return s;
  std::vector<uint8_t> rec(kColorTableSize, 0);
  // Only whole entries count; a cut entry stays zero.
  size_t whole = std::min(bytes.size(), kColorTableSize) / 6 * 6;
  // With 15 bytes, 15 / 6 * 6 is 12, so two entries are copied and the other 33 decode as zero.
  std::copy_n(bytes.begin(), whole, rec.begin());
  rec::Decode(ColorTable::Layout(), rec, out);
  if (bytes.size() < kColorTableSize) return IoStatus::Fail(EBADMSG, "read (cut short)", path);
  return s;
}

}  // namespace quorim
