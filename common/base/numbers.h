// Numbers as the BASIC-era programs read and wrote them. Every place that
// turns text into a number or a number into text for callers, scripts and
// files goes through these, so the whole system agrees on one rule each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorim {

// "Read as a number": leading blanks and tabs are skipped, then an optional
// sign, digits, an optional "." with digits and an optional exponent
// ("E" or "D", sign, digits) are read; the first other character ends the
// number. Text holding no number gives 0 ("abc", "", "-", "."). A value
// beyond the range of a double gives +/- infinity's neighbour (clamped to
// the largest finite double).
double ParseLeadingNumber(std::string_view text);

// The leading number rounded half away from zero and clamped to the
// int32 range (what storing "read as a number" in an integer gives).
int32_t ParseLeadingInteger(std::string_view text);

// Decimal text of an integer with no leading blank; a negative value keeps
// its "-" (-1 -> "-1", 7 -> "7").
std::string FormatInteger(int64_t value);
inline std::string FormatLong(int64_t value) { return FormatInteger(value); }

// The old form with the blank that stands for the sign of a non-negative
// number (2 -> " 2", -2 -> "-2"), used where a format keeps it ("ID 2",
// "CH 3").
std::string FormatIntegerSigned(int64_t value);

// Text of a single-precision value with 7 significant digits, no leading
// blank: trailing fraction zeros and a leading "0" before the point are
// dropped (3.1 -> "3.1", 0.5 -> ".5", -0.25 -> "-.25", 100 -> "100").
// Values whose decimal exponent is 7 or more or below -4 are written in
// exponent form with at least two exponent digits ("1E+07", "1.5E-05").
// Infinity and NaN give "INF", "-INF", "NAN".
std::string FormatSingle(float value);

// A number in a field: the whole part (value truncated toward zero, "-"
// kept, also for values between -1 and 0) right-aligned in width columns
// (a wider whole part overflows the field, no digit is cut); with decimals > 0
// then "." and exactly decimals fraction digits, taken without rounding
// from the 7-significant-digit text of the value itself, filled with "0"
// (so 3.1 shows as "3.10", never "3.09"). (2,0,5) -> " 5";
// (6,2,3.25) -> "     3.25"; (1,3,0.005) -> "0.005". Width and decimals
// are taken as at most kNumberFieldMax, the widest a caller's line shows.
inline constexpr int kNumberFieldMax = 80;
std::string FormatNumberField(int width, int decimals, float value);

// The modem bit-rate code the external programs take: 1200 -> 4,
// 2400 -> 5, 4800 -> 6, 9600 -> 7, 19200 -> 8, 38400 -> 9, 57600 -> 10,
// anything else -> 2.
int32_t GetBaudRateCode(int32_t rate);

}  // namespace quorim
