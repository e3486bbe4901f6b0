/*
 * Reads one line from a caller key by key, edits and echoes it as it grows, and returns the
 * finished text. InputLine first turns the mode into a length limit, then loops: editing keys and
 * Enter are dealt with first, and what is left must pass the wrap, the length limit and the mode's
 * own filter before it is stored and echoed. Stored colour codes take two bytes but no column, so
 * limits and erasing go by VisibleLength, not text.size(). The channel context carries state
 * between calls: the wrapped word, the last time warning and the masked answers that
 * HideTypedSecrets later replaces.
 */
#include "common/terminal/line_input.h"

#include <algorithm>
#include <cctype>

#include "common/terminal/color_codes.h"

namespace quorim {

namespace {

// Counts columns, not bytes: "a\x03Bc" gives 2. A \x03 at the very end has no partner and counts
// as one.
int VisibleLength(const std::string& text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x03' && i + 1 < text.size()) {
      ++i;
    } else {
      ++n;
    }
  }
  return n;
}

bool EndsWithColorCode(const std::string& text) {
  return text.size() >= 2 && text[text.size() - 2] == '\x03';
}

bool IsNameChar(char c) {
  return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
         c == '-' || c == '_' || c == '!' || c == '$' || c == '#';
}

// Whether c may follow text in mode "F" (pattern false) or "G" (true).
bool FileNameAccepts(const std::string& text, char c, bool pattern) {
  // The limit applies to the part being typed: 8 characters before the dot, 3 after it.
  size_t dot = text.find('.');
  std::string part = dot == std::string::npos ? text : text.substr(dot + 1);
  bool in_ext = dot != std::string::npos;
  if (pattern && !part.empty() && part.find('*') != std::string::npos) {
    return !in_ext && c == '.';  // after the name's "*" only "."; nothing after the extension's
  }
  if (c == '.') return !in_ext && !text.empty();
  if (!(IsNameChar(c) || (pattern && (c == '?' || c == '*')))) return false;
  return part.size() < (in_ext ? 3u : 8u);
}

constexpr size_t kKeptSecrets = 4;
// Shorter answers are too common in ordinary text to hide; no password of
// the system is that short.
constexpr size_t kShortestHiddenSecret = 3;

void KeepTypedSecret(ChannelContext& ctx, const std::string& typed) {
  size_t a = typed.find_first_not_of(' ');
  if (a == std::string::npos) return;
  std::string secret = typed.substr(a, typed.find_last_not_of(' ') - a + 1);
  if (secret.size() < kShortestHiddenSecret) return;
  auto& kept = ctx.typedSecrets;
  // An answer typed again moves to the newest place instead of filling a second one, so repeats
  // don't push out other answers.
  kept.erase(std::remove(kept.begin(), kept.end(), secret), kept.end());
  kept.push_back(std::move(secret));
  if (kept.size() > kKeptSecrets) kept.erase(kept.begin());
}

char Fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

std::string HideTypedSecrets(const ChannelContext& ctx, std::string_view text) {
  std::string out(text);
  for (const std::string& secret : ctx.typedSecrets) {
    // Relies on non-empty entries, which KeepTypedSecret ensures by its minimum length; an empty
    // one would match at each position and the loop would never end.
    for (size_t at = 0; at + secret.size() <= out.size();) {
      bool same = true;
      for (size_t i = 0; i < secret.size() && same; ++i) same = Fold(out[at + i]) == Fold(secret[i]);
      if (!same) {
        ++at;
        continue;
      }
      out.replace(at, secret.size(), "********");
      // Continues behind the asterisks, so the replacement itself is not searched again for this
      // secret.
      at += 8;
    }
  }
  return out;
}

std::string ExpandFilePattern(const std::string& pattern) {
  std::string out;
  size_t i = 0;
  for (; i < pattern.size() && pattern[i] != '.'; ++i) {
    if (pattern[i] == '*') break;
    out += pattern[i];
  }
  while (out.size() < 8) out += '?';
  // Searched from the start because the loop above may have stopped at a "*" before the dot.
  // Without a dot the result has none either, only "?" up to 12; InputLine adds the dot before it
  // calls.
  size_t dot = pattern.find('.');
  if (dot != std::string::npos) {
    out += '.';
    for (size_t j = dot + 1; j < pattern.size(); ++j) {
      if (pattern[j] == '*') {
        while (out.size() < 12) out += '?';
        break;
      }
      out += pattern[j];
    }
  }
  while (out.size() < 12) out += '?';
  return out.substr(0, 12);
}

std::string InputLine(KeyInput& keys, std::string& mode, const std::string& prompt) {
  CallerOutput& out = keys.out();
  ChannelContext& s = keys.context();
  ChannelContext& st = keys.context();
  keys.BeginInput(prompt == "~" ? "" : prompt);

  int max = 80;
  bool multi = false;
  std::string pattern;
  if (mode == "M") {
    max = 160;
    multi = true;
  } else if (mode == "X8") {
    max = 8;
    // The echo, the "%" and "&" test and the keeping of the answer all compare with "X", so the
    // length variant must be renamed before the loop.
    mode = "X";
  } else if (!mode.empty() && std::all_of(mode.begin(), mode.end(), ::isdigit)) {
    // Four digits at most reach stoi, so a long number can't overflow it. "0" becomes 1 and "9999"
    // becomes 160.
    max = std::clamp(std::stoi(mode.substr(0, 4)), 1, 160);
    mode = "";
    if (s.mainConfig.drawInputFields && s.emulation != kEmulationRip &&
        s.emulation != kEmulationClient) {
      // The backspaces bring the cursor back to the start of the blank field.
      out.PrintText(MakeColorCode(24) + std::string(static_cast<size_t>(max), ' ') +
                    std::string(static_cast<size_t>(max), '\b'));
    }
  } else if (!mode.empty() && mode[0] == '#') {
    pattern = mode;
    max = static_cast<int>(pattern.size());
  } else if (mode == "F" || mode == "G") {
    max = 12;
  } else if (mode == "N") {
    max = 9;
  }
  const bool file_mode = mode == "F" || mode == "G";

  std::string text;
  if (mode == "W") {
    int left = keys.UpdateTimeLeft();
    if (left < 5 && left != st.lastTimeWarning) {
      // A minus sign takes the place of the blank: 3 gives "Warning: 3", -2 gives "Warning:-2".
      out.PrintLine("***Warning:" + (left >= 0 ? " " + std::to_string(left) : std::to_string(left)) +
                    " min(s). left");
      st.lastTimeWarning = left;
    }
    text = st.wrapCarry;
    out.PrintText(text);
  }
  // Must follow the copy above. It runs in all modes, so a carried word can't turn up in a later,
  // unrelated message line.
  st.wrapCarry.clear();

  int color_codes = 0;
  auto erase = [&](int n) { out.SendBackspaces(n); };
  auto end_line = [&] { out.PrintText(s.baseColor + "\r\n"); };
  while (true) {
    int k = keys.WaitForKey();
    // A key came with the carrier up (GetKey looked first); 0 may be the
    // carrier gone.
    if (k == 0 && !keys.CheckCarrier()) break;
    int vis = VisibleLength(text);
    if ((k == '%' || k == '&') && !(mode.empty() || mode == "X" || mode == "W")) continue;
    if (k == 9) {
      if ((mode.empty() || mode == "W") && vis <= 70) {
        // Adds one to five blanks: three from column 7, five from column 10.
        int n = 5 - vis % 5;
        text.append(static_cast<size_t>(n), ' ');
        out.PrintText(std::string(static_cast<size_t>(n), ' '));
      }
      continue;
    }
    if (k == 3 || k == 16) {
      if (mode == "F" || mode == "G" || mode == "N" || color_codes >= 8) continue;
      int c = keys.WaitForKey();
      if (!keys.CheckCarrier()) break;
      if (c >= 'a' && c <= 'z') c -= 32;
      // Digits give colours 0 to 9 and letters 10 to 35, so "b" is stored as "B" and sets 11.
      // Another key is swallowed along with the Ctrl-C or Ctrl-P.
      int n = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1);
      if (n < 0) continue;
      out.SetColor(n);
      text += '\x03';
      text += static_cast<char>(c);
      ++color_codes;
      continue;
    }
    if (k == 8 || k == 127) {
      // A code has no column to erase; instead the colour before it is restored, from the previous
      // code in the text or else the input colour.
      if (EndsWithColorCode(text)) {
        text.resize(text.size() - 2);
        --color_codes;
        size_t prev = text.rfind('\x03');
        if (prev != std::string::npos && prev + 1 < text.size()) {
          out.SetColor(ColorCodeNumber(static_cast<unsigned char>(text[prev + 1])));
        } else {
          out.PrintText(s.inputColor);
        }
      } else if (vis <= 1) {
        erase(vis);
        text.clear();
        color_codes = 0;
      } else {
        if (!pattern.empty()) {
          // Inserted dashes go together with the digit before them: a backspace on "555-" leaves
          // "55".
          while (!text.empty() && text.back() == '-') {
            text.pop_back();
            erase(1);
          }
        }
        text.pop_back();
        erase(1);
      }
      continue;
    }
    if (k == 24) {
      erase(vis);
      text.clear();
      color_codes = 0;
      out.PrintText(s.inputColor);
      continue;
    }
    if (k == 18) {
      if (mode == "W" && vis < 78) {
        erase(vis);
        // Old leading blanks are dropped first, so a second Ctrl-R gives the same line. "hi" gets
        // (79 - 2) / 2 = 38 blanks.
        size_t first = text.find_first_not_of(' ');
        text = first == std::string::npos ? "" : text.substr(first);
        int pad = (79 - VisibleLength(text)) / 2;
        text = std::string(static_cast<size_t>(std::max(pad, 0)), ' ') + text;
        out.PrintText(text);
      }
      continue;
    }
    if (k == 26 && multi) break;
    if (k == 13) {
      // A started pattern must be filled; an untouched one may be left
      // empty (the second phone number is optional).
      if (!pattern.empty() && vis > 0 && vis < max) continue;
      if (multi) {
        // The stored CR counts as one of the 160 characters; in a full text Enter is ignored.
        if (vis < max) {
          text += '\r';
          out.PrintText("\r\n");
        }
        continue;
      }
      end_line();
      break;
    }
    // Codes from 128 up may become negative as char, hence the unsigned char casts in the tests
    // below.
    if (k < 32 || k > 255) continue;
    char c = static_cast<char>(k);

    if (mode == "W" && vis >= 78) {
      size_t blank = text.rfind(' ');
      if (!text.empty() && text.back() == ' ') {
        st.wrapCarry = std::string(1, c);
      } else if (blank == std::string::npos || VisibleLength(text.substr(0, blank)) < 40) {
        st.wrapCarry = std::string(1, c);
      } else {
        std::string word = text.substr(blank + 1);
        st.wrapCarry = word + c;
        text.resize(blank);
        erase(VisibleLength(word));
      }
      end_line();
      break;
    }
    if (vis >= max) continue;
    if (!pattern.empty()) {
      if (!std::isdigit(static_cast<unsigned char>(c))) continue;
      text += c;
      out.PrintText(std::string(1, c));
      // Dashes appear as soon as the digit before them is typed. Any other pattern character
      // stands for a digit, whatever it is.
      while (text.size() < pattern.size() && pattern[text.size()] == '-') {
        text += '-';
        out.PrintText("-");
      }
      continue;
    }
    if (file_mode) {
      // Must come before the check, which accepts only capitals.
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!FileNameAccepts(text, c, mode == "G")) continue;
    } else if (mode == "N") {
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.')) continue;
    } else if (mode == "Z") {
      // The first character stored decides for the whole line: "a1b" stays text, while "12a3"
      // drops the "a".
      bool digits = text.empty() ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                 : std::isdigit(static_cast<unsigned char>(text[0])) != 0;
      if (digits && (!std::isdigit(static_cast<unsigned char>(c)) || vis >= 8)) continue;
      if (!digits && vis >= 40) continue;
    }
    text += c;
    out.PrintText(mode == "X" ? std::string("X") : std::string(1, c));
  }

  if (file_mode) {
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    text = a == std::string::npos ? "" : text.substr(a, b - a + 1);
    if (!text.empty() && text.find('.') == std::string::npos) text += '.';
    if (text == "." || (!text.empty() && text[0] == '.')) text.clear();
    if (mode == "G" && !text.empty()) text = ExpandFilePattern(text);
  }
  // Reached after carrier loss too, so a half-typed masked answer is also kept.
  if (mode == "X") KeepTypedSecret(st, text);
  // Ctrl-Z and carrier loss leave the loop without end_line, so the base colour is restored here
  // for them.
  out.PrintText(s.baseColor);
  return text;
}

}  // namespace quorim
