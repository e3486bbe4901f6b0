// Small text helpers of the BASIC-era formats: fixed columns, trimming, and
// the cleaning of outside text before it goes into a log line.
#pragma once

#include <string>
#include <string_view>

namespace quorim {

// text cut or padded with blanks to exactly width characters.
std::string FitLeft(std::string_view text, size_t width);
// text right-aligned in width columns (left as it is when longer).
std::string AlignRight(std::string_view text, size_t width);
// text with trailing blanks (and NULs) removed.
std::string_view TrimRight(std::string_view text);
// text with leading and trailing blanks and tabs removed.
std::string_view Trim(std::string_view text);
// text without control characters (bytes 0-31 and 127); a tab becomes a
// blank. Used on every text that goes into a log or list line, so a name
// holding CR LF cannot forge a line.
std::string StripControlCharacters(std::string_view text);
// ASCII upper and lower case.
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

}  // namespace quorim
