#include "common/terminal/color_codes.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

ColorPalette TestPalette() {
  ColorPalette p{};
  p[1] = {1, 3, 0};  // bright yellow on black
  p[2] = {0, 2, 0};  // green
  p[3] = {0, 7, 4};  // white on blue
  p[4] = {0, 7, 0};  // plain white
  return p;
}

TEST(ColorCodes, CodeCharactersAndMakeColorCode) {
  const std::vector<std::pair<char, int>> cases = {
      {'0', 0}, {'9', 9}, {'A', 10}, {'Z', 35}, {'[', 36}, {'\\', 37}, {'b', 43}, {'c', 44},
      {'z', 67}, {' ', -16}};
  for (auto [c, n] : cases) EXPECT_EQ(ColorCodeNumber(static_cast<unsigned char>(c)), n) << c;
  EXPECT_EQ(MakeColorCode(0), "\x03" "0");
  EXPECT_EQ(MakeColorCode(9), "\x03" "9");
  EXPECT_EQ(MakeColorCode(10), "\x03" "A");
  EXPECT_EQ(MakeColorCode(43), "\x03" "b");
  EXPECT_EQ(MakeColorCode(37), kBrightRed);
  EXPECT_EQ(MakeColorCode(41), kBrightMagenta);
  EXPECT_EQ(MakeColorCode(43), kBrightWhite);
  EXPECT_EQ(MakeColorCode(44), "");
  for (int n = 0; n <= kHighestColorCode; ++n) {
    EXPECT_EQ(ColorCodeNumber(static_cast<unsigned char>(MakeColorCode(n)[1])), n);
  }
}

TEST(ColorCodes, ShortestChangeFromTheCurrentColour) {
  // Each step starts from where the previous one left the terminal.
  const std::vector<std::pair<int, std::string>> steps = {
      {0, "\x1b[0m"},        // reset always sends
      {2, "\x1b[32m"},       // only the foreground differs
      {2, ""},               // same colour: nothing
      {1, "\x1b[1;33m"},     // intensity up, new foreground
      {3, "\x1b[0;44m"},     // intensity down resets to 7 on 0; then the background
      {37, "\x1b[1;31m"},    // bright red keeps the blue background
      {44, ""},              // no such colour: ignored
      {38, "\x1b[32m"},      // bright green: already bright
      {4, "\x1b[0m"},        // back to plain white on black: "0;" alone
      {-5, "\x1b[0m"},
  };
  ColorPalette palette = TestPalette();
  ColorAttr current;
  for (const auto& [n, want] : steps) {
    EXPECT_EQ(ColorChangeSequence(n, palette, &current), want) << "colour " << n;
  }
  EXPECT_EQ(current, ColorAttr{});
}

TEST(ColorCodes, MeasuringAndStripping) {
  std::string text = "\x03" "1Hi \x1b[1;33mthere\x1b[0m\x05!";
  EXPECT_EQ(VisibleLength(text), 9);
  EXPECT_EQ(StripAnsi(text), "\x03" "1Hi there\x05!");
  EXPECT_EQ(StripColorCodes(text), "Hi \x1b[1;33mthere\x1b[0m\x05!");
  EXPECT_EQ(VisibleLength("\x03"), 0);
  EXPECT_EQ(StripColorCodes("end\x03"), "end");
}

TEST(ColorCodes, CapitalizeWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JOHN SMITH", "John Smith"}, {"mary-ann o.neil", "Mary-Ann O.Neil"},
      {"a/b_c,d", "A/B_C,D"}, {"", ""}, {"x2y", "X2y"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(CapitalizeWords(in), want) << in;
}

TEST(ColorCodes, NetworkTextKeepsOnlyColour) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain\r\ntext\t.", "plain\r\ntext\t."},
      {"\x03" "4red\x03" "b", "\x03" "4red\x03" "b"},
      {"\x03" "zbad", "bad"},
      {"\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
      {"\x1b[m", "\x1b[m"},
      {"\x1b[2J\x1b[10;1Hmoved", "moved"},
      {"\x1b[8mhidden\x1b[38;5;200mx", "hiddenx"},
      {"\x1b]0;title\x07ok", "ok"},
      {"\x1b]2;t\x1b\\ok", "ok"},
      {"bell\x07 bs\x08 nul", "bell bs nul"},
      {"\x1b" "c reset", " reset"},
      {"\x1b(0box", "box"},
      {"cp437 \xb3\xc4\xdb", "cp437 \xb3\xc4\xdb"},
      {"del\x7f", "del"},
      {"cut\x1b[1;3", "cut"},
      {"\x1b", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FilterNetworkText(in), want) << in;
  EXPECT_EQ(FilterNetworkText(std::string("a\0b", 3)), "ab");
}

}  // namespace
}  // namespace quorim
