// In-band colour codes of caller text and the ANSI they turn into.
//
// A colour code is the byte 3 followed by one code character: "0".."9" give
// 0..9, "A".."Z" give 10..35 (entries of the colour table), "[".."b" give
// 36..43 (bright black .. bright white on the current background). Codes
// count as invisible when texts are measured and are kept in stored texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorim {

inline constexpr char kColorCodeLead = 3;
inline constexpr int kHighestColorCode = 43;

// One colour: intensity 0 or 1, ANSI foreground and background 0..7.
struct ColorAttr {
  int intensity = 0;
  int foreground = 7;
  int background = 0;
  bool operator==(const ColorAttr&) const = default;
};

// Colour table entries by code number; [0] is unused (code 0 resets).
using ColorPalette = std::array<ColorAttr, 36>;

// The number of a code character: its code - 48, less 7 more above 9. Zero
// and below reset; above kHighestColorCode names no colour and is ignored
// (it would otherwise become SGR 38 and up, which starts an extended-colour
// sequence on modern terminals and garbles what follows).
int ColorCodeNumber(unsigned char c);

// Byte 3 and the code character of n (0..43): a digit, or the character
// n + 55 above 9. Empty for other n.
std::string MakeColorCode(int n);

// The bright colour codes the system's lists use (37..41 and 43).
inline const std::string kBrightRed = "\x03\\";
inline const std::string kBrightGreen = "\x03]";
inline const std::string kBrightYellow = "\x03^";
inline const std::string kBrightBlue = "\x03_";
inline const std::string kBrightMagenta = "\x03`";
inline const std::string kBrightWhite = "\x03" "b";

// The SGR sequence that changes from *current to colour n, shortest form:
// "1;" or "0;" when the intensity changes ("0;" also resets the colours to
// 7 on 0), "4<bg>;" when the background differs, "3<fg>" when the
// foreground differs; nothing at all when nothing changes. n <= 0 always
// gives ESC "[0m". n above 43 gives nothing. *current is updated.
std::string ColorChangeSequence(int n, const ColorPalette& palette, ColorAttr* current);

// Characters that show: escape sequences (ESC up to and including "m"),
// colour codes (byte 3 and the character after it) and the byte 5 count 0.
int VisibleLength(std::string_view text);

// The text without its escape sequences (ESC up to and including "m").
std::string StripAnsi(std::string_view text);

// The text without its colour codes (for packets to other systems).
std::string StripColorCodes(std::string_view text);

// Upper-cases the first letter and every letter after a blank, "-", "_",
// ",", "." or "/"; lower-cases all others (ASCII letters only).
std::string CapitalizeWords(std::string_view text);

// Text from other systems made safe to show a caller: colour codes and SGR
// colour sequences (ESC "[" params "m" whose params are only colours and
// intensity) are kept, with CR, LF and TAB; every other escape sequence and
// control character (and DEL) is removed. CP437 glyphs (128..255) are kept.
std::string FilterNetworkText(std::string_view text);

}  // namespace quorim
