// ColorTable: COLOR.CFG in the main directory, 35 entries of three i16
// (intensity 0/1, foreground 0-7, background 0-7), 210 bytes; entry n at
// (n - 1) x 6 is the colour that colour code n selects. Code 0 is always the
// reset and has no entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/record.h"

namespace quorim {

inline constexpr char kColorTableFile[] = "COLOR.CFG";
inline constexpr int kColorCodes = 35;
inline constexpr size_t kColorTableSize = 210;

struct ColorEntry {
  int16_t intensity = 0;
  int16_t foreground = 0;
  int16_t background = 0;
  bool operator==(const ColorEntry&) const = default;
};

struct ColorTable {
  // 105 values: entry n's intensity, foreground, background at 3(n-1)..3(n-1)+2.
  std::vector<int16_t> values = std::vector<int16_t>(3 * kColorCodes, 0);

  // Entry of colour code 1..35 (a zero entry for any other code).
  ColorEntry Entry(int code) const;
  void SetEntry(int code, ColorEntry e);

  static const rec::Layout<ColorTable>& Layout();
};

// Loads COLOR.CFG from dir. A missing file gives all zeros ("no colours");
// a short file fills the entries it holds, the rest stay zero, and reports
// EBADMSG.
IoStatus LoadColorTable(const std::string& dir, ColorTable& out);

}  // namespace quorim
