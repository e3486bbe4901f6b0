/*
 * Checks the CP437 tables and the conversions built on them, from single glyphs up to whole
 * strings in both directions. Expected UTF-8 is mostly built from code points with AppendUtf8, so
 * a fault there could show up in several tests at once.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

std::string Utf8(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

TEST(Cp437, GlyphSpotChecks) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x03, 0x2665}, {0x0D, 0x266A}, {0x1B, 0x2190}, {0x1F, 0x25BC},
      {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x81, 0x00FC},
      {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xA8, 0x00BF}, {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593},
      {0xB3, 0x2502}, {0xBA, 0x2551}, {0xBB, 0x2557}, {0xC4, 0x2500}, {0xC5, 0x253C}, {0xC9, 0x2554},
      {0xCD, 0x2550}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0x00DF}, {0xE3, 0x03C0},
      {0xF8, 0x00B0}, {0xFA, 0x00B7}, {0xFB, 0x221A}, {0xFD, 0x00B2}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  // Coming back to the same byte proves that no two bytes share a glyph. Zero is left out because
  // its glyph is U+0000.
  for (int a = 1; a < 256; ++a) {
    EXPECT_NE(Cp437Glyph(a), 0u);
    EXPECT_EQ(UnicodeToCp437(Cp437Glyph(a)), a) << a;
  }
}

TEST(Cp437, TerminalText) {
  struct Case {
    std::string in, out;
  };
  // The explicit length 3 keeps the NUL in the input; a plain literal would end at "a".
  const Case cases[] = {
      {"Hello, World", "Hello, World"},
      {"\xC9\xCD\xBB", Utf8(0x2554) + Utf8(0x2550) + Utf8(0x2557)},
      {"\x1b[1;33;44mYes\x1b[0m\r\n", "\x1b[1;33;44mYes\x1b[0m\r\n"},
      {"\a\b\t", "\a\b\t"},
      {"a\x01z", "a" + Utf8(0x263A) + "z"},
      {"\x9b" "2J", Utf8(0x00A2) + "2J"},  // never an 8-bit CSI
      {std::string("a\0b", 3), "ab"},
      {"\x7f\xff", Utf8(0x2302) + Utf8(0x00A0)},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.in), c.out);
}

TEST(Cp437, FromUtf8) {
  EXPECT_EQ(Utf8ToCp437("caf" + Utf8(0xE9)), "caf\x82");
  EXPECT_EQ(Utf8ToCp437(Utf8(0x2554) + Utf8(0x2557)), "\xC9\xBB");
  EXPECT_EQ(Utf8ToCp437(Utf8(0x4E2D)), "?");       // not in CP437
  EXPECT_EQ(Utf8ToCp437("\x82\xff"), "\x82\xff");  // already CP437
  EXPECT_EQ(Utf8ToCp437("\xc3"), "\xc3");          // cut short
  EXPECT_EQ(Utf8(0x110000), Utf8(0xFFFD));
  // Control bytes make the trip as glyphs, not as themselves: 0x01 becomes U+263A, three bytes of
  // UTF-8, and must return as 0x01.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8;
  for (char c : all) AppendUtf8(utf8, Cp437Glyph(static_cast<uint8_t>(c)));
  EXPECT_EQ(Utf8ToCp437(utf8), all);
}

}  // namespace
}  // namespace quorim
