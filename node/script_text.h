// The small value rules of the script language: numbers as text, the
// 32-bit rounding of statement arguments, the justification and cutting of
// text values, and the 8.3 file-name mask match. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorim::node::script {

// A double as script text: up to 16 significant digits, no blank before a
// positive value, no "0" before the point of a value below 1 (.25, -.5).
std::string FormatNumber(double value);

// The leading number of text (0 when it holds none).
double NumberOf(std::string_view text);

// The leading number of text rounded half away from zero into the 32-bit
// range.
int32_t RoundedOf(std::string_view text);
int32_t Rounded(double value);

// The first count characters (count below 0 counts as 0).
std::string LeftOf(std::string_view text, int64_t count);
// The last count characters (count below 0 counts as 0).
std::string RightOf(std::string_view text, int64_t count);
// length characters from 1-based start (a start below 1 counts as 1;
// length below 0 as 0); length < 0 with all = true: to the end.
std::string MidOf(std::string_view text, int64_t start, int64_t length, bool toEnd);

// JR: the last width characters of width blanks followed by text.
std::string JustifyRight(std::string_view text, int64_t width);
// JL: the first width characters of text followed by width blanks.
std::string JustifyLeft(std::string_view text, int64_t width);
// JC: text trimmed, centred in width (see the language notes): pad / 2
// blanks before, pad - pad / 2 + 2 after, cut to width.
std::string JustifyCenter(std::string_view text, int64_t width);

// The 8.3 mask match: the name is expanded to 12 positions ("?" fills the
// base to 8 at the dot, a name without a dot gets "?"s and a dot, then "?"
// to 12), and each of the 12 mask positions must be "?" or equal
// (case-sensitive). A mask shorter than 12 fails at its missing positions.
bool MatchFileMask(std::string_view mask, std::string_view name);

}  // namespace quorim::node::script
