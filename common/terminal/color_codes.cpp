/*
 * Turns in-band colour codes into minimal ANSI changes, and measures, strips or filters text that
 * carries them. The code-number mapping is shared: the filter uses it to decide which codes
 * survive. Colour state is held by the caller, passed in and updated, so a sequence is right only
 * if the terminal really shows that state. The text functions scan byte by byte and skip an escape
 * or colour code as a unit.
 */
#include "common/terminal/color_codes.h"

#include <cctype>
#include <vector>

namespace quorim {

int ColorCodeNumber(unsigned char c) {
  int n = static_cast<int>(c) - 48;
  if (n > 9) n -= 7;
  return n;
}

std::string MakeColorCode(int n) {
  if (n < 0 || n > kHighestColorCode) return "";
  char c = n <= 9 ? static_cast<char>('0' + n) : static_cast<char>(n + 55);
  return std::string{kColorCodeLead, c};
}

std::string ColorChangeSequence(int n, const ColorPalette& palette, ColorAttr* current) {
  if (n <= 0) {
    *current = ColorAttr{};
    // Sent even when the state is already the default, so it also brings back a terminal whose
    // real colour is unknown.
    return "\x1b[0m";
  }
  if (n > kHighestColorCode) return "";
  ColorAttr want;
  if (n <= 35) {
    want = palette[static_cast<size_t>(n)];
  } else {
    // Bright colours keep the background: 36..43 map to foreground 0..7.
    want = ColorAttr{1, n - 36, current->background};
  }
  std::string params;
  // Intensity must come first: "0" also resets both colours, so the comparisons below have to run
  // against white on black. Bright yellow to plain cyan gives "0;" and then "36".
  if (want.intensity != current->intensity) {
    if (want.intensity == 1) {
      params += "1;";
      current->intensity = 1;
    } else {
      params += "0;";
      *current = ColorAttr{};
    }
  }
  if (want.background != current->background) {
    params += "4" + std::to_string(want.background) + ";";
    current->background = want.background;
  }
  if (want.foreground != current->foreground) {
    params += "3" + std::to_string(want.foreground);
    current->foreground = want.foreground;
  }
  if (params.empty()) return "";
  // With the foreground unchanged the list ends in a semicolon, as in "1;", which becomes ESC
  // "[1m".
  if (params.back() == ';') params.pop_back();
  return "\x1b[" + params + "m";
}

int VisibleLength(std::string_view text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 27) {
      size_t m = text.find('m', i);
      // An escape without an "m" hides the rest of the text.
      if (m == std::string_view::npos) break;
      i = m;
    } else if (c == kColorCodeLead) {
      ++i;
    } else if (c != 5) {
      ++count;
    }
  }
  return count;
}

std::string StripAnsi(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 27) {
      size_t m = text.find('m', i);
      if (m == std::string_view::npos) break;
      i = m;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string StripColorCodes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kColorCodeLead) {
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string CapitalizeWords(std::string_view text) {
  std::string out(text);
  bool start = true;
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The limit of 128 leaves CP437 letters alone, whatever the locale.
    if (c < 128 && std::isalpha(c)) {
      ch = static_cast<char>(start ? std::toupper(c) : std::tolower(c));
    }
    // Set after every character, so a digit or apostrophe does not start a word: "o'neil-SMITH"
    // becomes "O'neil-Smith".
    start = ch == ' ' || ch == '-' || ch == '_' || ch == ',' || ch == '.' || ch == '/';
  }
  return out;
}

namespace {

// An SGR parameter that only sets colour or intensity.
bool IsColorParameter(int p) {
  // 38 and 48 are left out because they take further parameters; blink and reverse are left out as
  // well.
  return p == 0 || p == 1 || p == 2 || p == 22 || (p >= 30 && p <= 37) || p == 39 ||
         (p >= 40 && p <= 47) || p == 49 || (p >= 90 && p <= 97) || (p >= 100 && p <= 107);
}

// Length of the escape sequence at text[i] (ESC), so it can be skipped or
// kept whole. Sets *keep for an SGR colour sequence.
size_t EscapeLength(std::string_view text, size_t i, bool* keep) {
  *keep = false;
  if (i + 1 >= text.size()) return 1;
  unsigned char next = static_cast<unsigned char>(text[i + 1]);
  if (next == '[') {
    size_t j = i + 2;
    while (j < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[j]);
      if (c >= 0x40 && c <= 0x7e) break;  // final byte
      // The offending byte is not counted, so the filter judges it by itself; a CR there survives.
      if (c < 0x20 || c > 0x3f) return j - i;  // broken: drop what came so far
      ++j;
    }
    if (j >= text.size()) return text.size() - i;
    if (text[j] == 'm') {
      std::string_view params = text.substr(i + 2, j - i - 2);
      bool ok = true;
      int value = 0;
      bool any_digit = false;
      // Runs one step past the end so that the last parameter is checked too. An empty parameter
      // counts as 0, which keeps ESC "[m". One refused parameter drops the whole sequence, as in
      // "1;5".
      for (size_t k = 0; k <= params.size() && ok; ++k) {
        if (k == params.size() || params[k] == ';') {
          ok = IsColorParameter(any_digit ? value : 0);
          value = 0;
          any_digit = false;
        } else if (params[k] >= '0' && params[k] <= '9') {
          value = value * 10 + (params[k] - '0');
          // Stops long digit strings before the value can overflow.
          if (value > 1000) ok = false;
          any_digit = true;
        } else {
          ok = false;
        }
      }
      *keep = ok;
    }
    return j - i + 1;
  }
  if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
    // String sequences (OSC, DCS, APC, PM, SOS) run to BEL or ESC "\".
    for (size_t j = i + 2; j < text.size(); ++j) {
      if (text[j] == 7) return j - i + 1;
      if (text[j] == 27 && j + 1 < text.size() && text[j + 1] == '\\') return j - i + 2;
    }
    return text.size() - i;
  }
  // Two-byte (and character-set) escapes: ESC, intermediates, final.
  size_t j = i + 1;
  // ESC "(B" has one intermediate, so the length is 3.
  while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
         static_cast<unsigned char>(text[j]) <= 0x2f) {
    ++j;
  }
  return j < text.size() ? j - i + 1 : text.size() - i;
}

}  // namespace

std::string FilterNetworkText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 27) {
      bool keep = false;
      // The length is at least 1, so the loop moves forward even on a lone ESC at the end.
      size_t len = EscapeLength(text, i, &keep);
      if (keep) out.append(text.substr(i, len));
      i += len;
    } else if (c == kColorCodeLead) {
      // Only the upper limit is tested, so reset codes with negative numbers pass. An unknown code
      // goes together with its character, which would otherwise show up as stray text.
      if (i + 1 < text.size() &&
          ColorCodeNumber(static_cast<unsigned char>(text[i + 1])) <= kHighestColorCode) {
        out.append(text.substr(i, 2));
        i += 2;
      } else {
        i += i + 1 < text.size() ? 2 : 1;
      }
    } else if (c == '\r' || c == '\n' || c == '\t' || (c >= 32 && c != 127)) {
      out += static_cast<char>(c);
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace quorim
