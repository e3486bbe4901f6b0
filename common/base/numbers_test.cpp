/*
 * Fixes the exact text and values of the number conversions with tables of edge cases. The reading
 * tests cover where a number ends and what happens beyond the range; the writing tests cover
 * signs, stripped zeros, the switch to exponent form and field layout. Formatted results are
 * compared as whole strings, so a stray blank or zero fails.
 */
#include "common/base/numbers.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

// A comma or a blank ends the number, so "\t-7,3" is -7 and "12 34" is 12. An exponent counts when
// it has digits: "1E3" is 1000, "1E" is 1.
TEST(ParseLeadingNumber, ReadsTheLeadingNumberOrZero) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"", 0},          {"abc", 0},        {"-", 0},          {".", 0},
      {"42", 42},       {"  42abc", 42},   {"\t-7,3", -7},    {"+5", 5},
      {"3.25xyz", 3.25}, {".5", 0.5},      {"-.5", -0.5},     {"12.", 12},
      {"1E3", 1000},    {"1e-2", 0.01},    {"2D2", 200},      {"1E", 1},
      {"1E+", 1},       {"7E-x", 7},       {"0012", 12},      {"12 34", 12},
      {"1e999", 1.7976931348623157e308},   {"1e-999", 0},
  };
  for (const auto& c : cases) {
    // Allows a few units in the last place, as these are doubles.
    EXPECT_DOUBLE_EQ(ParseLeadingNumber(c.text), c.want) << '"' << c.text << '"';
  }
}

// Ties go away from zero on both sides, 2.5 to 3 and -2.5 to -3. Values past either end stop at
// the int32 limit instead of wrapping.
TEST(ParseLeadingInteger, RoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"2.5", 3},   {"-2.5", -3},   {"2.49", 2},           {"x", 0},
      {"7 ", 7},    {"99999999999", 2147483647},           {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingInteger(c.text), c.want) << c.text;
}

TEST(FormatInteger, KeepsTheMinusAndDropsTheSignBlank) {
  EXPECT_EQ(FormatInteger(-1), "-1");
  EXPECT_EQ(FormatInteger(7), "7");
  EXPECT_EQ(FormatInteger(0), "0");
  // The lowest 32-bit value, passed as 64-bit, must keep all its digits.
  EXPECT_EQ(FormatLong(-2147483648LL), "-2147483648");
  EXPECT_EQ(FormatIntegerSigned(2), " 2");
  EXPECT_EQ(FormatIntegerSigned(0), " 0");
  EXPECT_EQ(FormatIntegerSigned(-2), "-2");
}

// The rows sit on both sides of each switch: 9999999 is plain and 1e7 is not, 0.0001 is plain and
// 0.00001 is not. 12345678 has eight digits and is rounded to seven.
TEST(FormatSingle, SevenSignificantDigits) {
  struct Case {
    float value;
    const char* want;
  } cases[] = {
      {0.0f, "0"},          {-0.0f, "0"},           {3.1f, "3.1"},
      {0.5f, ".5"},         {-0.25f, "-.25"},       {100.0f, "100"},
      {1.0f / 3, ".3333333"}, {2.0f / 3, ".6666667"}, {1234567.0f, "1234567"},
      {9999999.0f, "9999999"}, {1e7f, "1E+07"},     {12345678.0f, "1.234568E+07"},
      {0.001f, ".001"},     {0.0001f, ".0001"},     {0.00001f, "1E-05"},
      {0.000015f, "1.5E-05"}, {-123.456f, "-123.456"}, {3.0999999f, "3.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSingle(c.value), c.want) << c.value;
}

// decision: FormatNumberField text (docs/DECISIONS.md).
TEST(FormatNumberField, WholePartAlignedAndFractionFromTheValuesText) {
  // -0.001 with two decimals shows no non-zero digit and so loses its minus, while -0.5 keeps it.
  // The literal 2.9999999f is already 3 as a float, so "3.00" comes from storing the value, not
  // from rounding in the formatter.
  struct Case {
    int width, decimals;
    float value;
    const char* want;
  } cases[] = {
      {2, 0, 5.0f, " 5"},
      {6, 2, 3.25f, "     3.25"},
      {1, 3, 0.005f, "0.005"},
      {1, 2, 3.1f, "3.10"},   // not "3.09": no single-precision subtraction
      {1, 2, 4.1f, "4.10"},
      {3, 1, 2.99f, "  2.9"},  // cut, never rounded
      {4, 2, 0.00001f, "   0.00"},
      {1, 6, 0.000015f, "0.000015"},
      {1, 2, -3.5f, "-3.50"},
      {1, 2, -0.5f, "-0.50"},  // the sign survives a zero whole part
      {1, 2, -0.001f, "0.00"},
      {2, 0, 123.0f, "123"},   // overflows the field rather than lose digits
      {1, 0, -7.9f, "-7"},
      {1, 2, 1e8f, "100000000.00"},
      {3, 2, 2.9999999f, "  3.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumberField(c.width, c.decimals, c.value), c.want)
        << c.width << "," << c.decimals << "," << c.value;
  }
}

// decision: FormatNumberField width (docs/DECISIONS.md).
TEST(FormatNumberField, WidthAndDecimalsAreClampedToALine) {
  // Width 100000 is taken as 80: 79 blanks and the digit.
  EXPECT_EQ(FormatNumberField(100000, 0, 5.0f), std::string(79, ' ') + "5");
  // The fraction is 80 digits long, the "5" and 79 zeros.
  EXPECT_EQ(FormatNumberField(1, 100000, 0.5f), "0.5" + std::string(79, '0'));
  // A negative width counts as 0, which leaves the number without padding.
  EXPECT_EQ(FormatNumberField(-5, 0, 5.0f), "5");
}

// Unlisted rates, zero and a negative one share the fallback code.
TEST(GetBaudRateCode, KnownRatesAndTheRest) {
  const std::pair<int32_t, int32_t> cases[] = {
      {1200, 4}, {2400, 5}, {4800, 6}, {9600, 7}, {19200, 8},
      {38400, 9}, {57600, 10}, {300, 2}, {115200, 2}, {0, 2}, {-1, 2}};
  for (auto [rate, code] : cases) EXPECT_EQ(GetBaudRateCode(rate), code) << rate;
}

}  // namespace
}  // namespace quorim
