/*
 * Turns numbers into script text and back, and cuts, pads and matches text by fixed rules, keeping
 * no state between calls. Padding rests on cutting: the Justify functions add more blanks than
 * needed and let RightOf or LeftOf take the exact width. Positions and widths count bytes, not
 * characters of a multi-byte encoding.
 */
#include "node/script_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/base/numbers.h"

namespace quorim::node::script {

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 and ends here too; the format below would print it as -0.
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16G", value);
  std::string s = buf;
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return s;
}

double NumberOf(std::string_view text) { return ParseLeadingNumber(text); }

int32_t Rounded(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The limits are tested as doubles before the cast, because converting an out-of-range double to
  // an integer is undefined. 3e9 gives 2147483647.
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(r);
}

int32_t RoundedOf(std::string_view text) { return Rounded(NumberOf(text)); }

std::string LeftOf(std::string_view text, int64_t count) {
  if (count <= 0) return "";
  return std::string(text.substr(0, static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(text.size())))));
}

std::string RightOf(std::string_view text, int64_t count) {
  if (count <= 0) return "";
  const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(text.size())));
  return std::string(text.substr(text.size() - n));
}

std::string MidOf(std::string_view text, int64_t start, int64_t length, bool toEnd) {
  if (start < 1) start = 1;
  if (start > static_cast<int64_t>(text.size())) return "";
  std::string_view rest = text.substr(static_cast<size_t>(start - 1));
  if (toEnd) return std::string(rest);
  return LeftOf(rest, length);
}

std::string JustifyRight(std::string_view text, int64_t width) {
  if (width <= 0) return "";
  const size_t w = static_cast<size_t>(std::min<int64_t>(width, 1 << 16));
  // Text wider than the field loses its left end: ABCDE in width 3 gives CDE.
  return RightOf(std::string(w, ' ') + std::string(text), static_cast<int64_t>(w));
}

std::string JustifyLeft(std::string_view text, int64_t width) {
  if (width <= 0) return "";
  const size_t w = static_cast<size_t>(std::min<int64_t>(width, 1 << 16));
  return LeftOf(std::string(text) + std::string(w, ' '), static_cast<int64_t>(w));
}

std::string JustifyCenter(std::string_view text, int64_t width) {
  if (width <= 0) return "";
  width = std::min<int64_t>(width, 1 << 16);
  size_t b = text.find_first_not_of(' ');
  std::string_view t = b == std::string_view::npos ? std::string_view() : text.substr(b);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // AB in width 7 leaves pad 5: 2 blanks before, 5 after, 9 characters in all, cut to 7. Text that
  // fills the width or exceeds it is cut on the right instead.
  const int64_t pad = width - static_cast<int64_t>(t.size());
  if (pad < 1) return LeftOf(t, width);
  const int64_t before = pad / 2;
  std::string out(static_cast<size_t>(before), ' ');
  out += t;
  out += std::string(static_cast<size_t>(pad - before + 2), ' ');
  return LeftOf(out, width);
}

bool MatchFileMask(std::string_view mask, std::string_view name) {
  std::string expanded;
  bool dot = false;
  for (char c : name) {
    if (c == '.' && !dot) {
      dot = true;
      while (expanded.size() < 8) expanded += '?';
    }
    expanded += c;
  }
  if (!dot) {
    while (expanded.size() < 8) expanded += '?';
    expanded += '.';
  }
  while (expanded.size() < 12) expanded += '?';
  for (size_t i = 0; i < 12; ++i) {
    if (i >= mask.size()) return false;
    if (mask[i] != '?' && mask[i] != expanded[i]) return false;
  }
  return true;
}

}  // namespace quorim::node::script
