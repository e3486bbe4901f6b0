/*
 * Converts between text and numbers by one fixed set of rules. Reading copies the leading number
 * into a normalized text, lets from_chars convert it and settles range errors itself; the integer
 * reader rounds and clamps that result. Both single-precision writers start from Decompose, which
 * rounds to seven digits once, so FormatSingle and FormatNumberField work from the same digits and
 * differ just in layout.
 */
#include "common/base/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quorim {
namespace {

// A single's 7 significant digits: value = d.ddd x 10^exponent,
// digits without trailing zeros ("0" for zero).
struct Significant {
  bool negative = false;
  std::string digits;
  // Power of ten of the first digit: 100 is digits "1" with exponent 2, and 0.005 is "5" with
  // exponent -3.
  int exponent = 0;
};

Significant Decompose(float value) {
  Significant s;
  char buf[32];
  // printf does the rounding and any carry: 12345678 becomes "1.234568e+07", giving digits
  // "1234568" and exponent 7.
  std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(value));
  const char* p = buf;
  if (*p == '-') {
    s.negative = true;
    ++p;
  }
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') s.digits.push_back(*p);
  }
  if (*p == 'e') s.exponent = std::atoi(p + 1);
  while (s.digits.size() > 1 && s.digits.back() == '0') s.digits.pop_back();
  // Negative zero loses its sign here, so it prints as "0".
  if (s.digits == "0") {
    s.negative = false;
    s.exponent = 0;
  }
  return s;
}

}  // namespace

double ParseLeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string number;
  size_t mantissa_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number.push_back(text[i++]);
    ++mantissa_digits;
  }
  if (i < text.size() && text[i] == '.') {
    number.push_back('.');
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number.push_back(text[i++]);
      ++mantissa_digits;
    }
  }
  // Counts digits rather than characters, since "." alone has put a character into number.
  if (mantissa_digits == 0) return 0;
  bool exponent_negative = false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // Looks ahead with a separate index, so an exponent mark without digits adds nothing: "7E-x"
    // stays 7 and "1E+" stays 1.
    size_t j = i + 1;
    bool neg = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      neg = text[j] == '-';
      ++j;
    }
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      // "D" is written as "e" because from_chars does not know it, and a "+" is dropped because
      // from_chars rejects a plus sign in front of a number but needs none in an exponent.
      number.push_back('e');
      if (neg) number.push_back('-');
      exponent_negative = neg;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') number.push_back(text[j++]);
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)ptr;
  // from_chars leaves value untouched here and reports too large and too small alike, so the sign
  // of the exponent picks the answer: "1e999" gives the largest double, "1e-999" gives 0.
  if (ec == std::errc::result_out_of_range) {
    value = exponent_negative ? 0.0 : std::numeric_limits<double>::max();
  } else if (ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

int32_t ParseLeadingInteger(std::string_view text) {
  double v = std::round(ParseLeadingNumber(text));
  // The limits are compared as doubles before the cast, because casting a double outside the int32
  // range is undefined.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string FormatInteger(int64_t value) { return std::to_string(value); }

std::string FormatIntegerSigned(int64_t value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string FormatSingle(float value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  Significant s = Decompose(value);
  std::string out = s.negative ? "-" : "";
  // 9999999 has exponent 6 and stays plain, 1e7 becomes "1E+07"; 0.0001 has exponent -4 and stays
  // ".0001".
  if (s.exponent >= 7 || s.exponent < -4) {
    out += s.digits[0];
    if (s.digits.size() > 1) out += "." + s.digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", s.exponent < 0 ? '-' : '+', std::abs(s.exponent));
    return out + exp;
  }
  if (s.exponent >= 0) {
    std::string whole = s.digits.substr(0, std::min<size_t>(s.digits.size(), s.exponent + 1));
    // Puts back the zeros Decompose stripped: "1" with exponent 2 grows to "100".
    whole.resize(s.exponent + 1, '0');
    out += whole;
    if (s.digits.size() > static_cast<size_t>(s.exponent) + 1) {
      out += "." + s.digits.substr(s.exponent + 1);
    }
    return out;
  }
  // Exponent -3 needs two zeros after the point, so 0.005 gives ".005".
  return out + "." + std::string(-s.exponent - 1, '0') + s.digits;
}

std::string FormatNumberField(int width, int decimals, float value) {
  // A script's width or decimals of a million would allocate for nothing:
  // no line shows more.
  width = std::clamp(width, 0, kNumberFieldMax);
  decimals = std::min(decimals, kNumberFieldMax);
  std::string whole;
  std::string fraction;
  bool negative = false;
  if (std::isnan(value) || std::isinf(value)) {
    whole = FormatSingle(value);
  } else {
    Significant s = Decompose(value);
    negative = s.negative;
    if (s.exponent >= 0) {
      whole = s.digits.substr(0, std::min<size_t>(s.digits.size(), s.exponent + 1));
      whole.resize(s.exponent + 1, '0');
      if (s.digits.size() > static_cast<size_t>(s.exponent) + 1) {
        fraction = s.digits.substr(s.exponent + 1);
      }
    } else {
      // Small values never take the exponent form here: 0.000015 has exponent -5, so four zeros
      // and "15" make the fraction "000015".
      whole = "0";
      fraction = std::string(-s.exponent - 1, '0') + s.digits;
    }
  }
  if (decimals > 0) {
    // Cuts or fills without rounding: 2.99 with one decimal keeps "9", 3.1 with two becomes "10".
    fraction.resize(decimals, '0');
  } else {
    fraction.clear();
  }
  // A minus only where a non-zero digit is shown ("-0.50", never "-0.00").
  if (negative && (whole != "0" || fraction.find_first_not_of('0') != std::string::npos)) {
    whole = "-" + whole;
  }
  // A whole part wider than the field overflows it: cutting digits off
  // would show another number.
  if (whole.size() < static_cast<size_t>(width)) whole.insert(0, width - whole.size(), ' ');
  if (decimals <= 0) return whole;
  return whole + "." + fraction;
}

int32_t GetBaudRateCode(int32_t rate) {
  switch (rate) {
    case 1200: return 4;
    case 2400: return 5;
    case 4800: return 6;
    case 9600: return 7;
    case 19200: return 8;
    case 38400: return 9;
    case 57600: return 10;
    // 300 and 115200 land here too, so code 2 cannot be turned back into a rate.
    default: return 2;
  }
}

}  // namespace quorim
