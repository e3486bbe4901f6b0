/*
 * Cuts, pads, trims and cleans text byte by byte, with no state between calls. The trimming
 * functions return views into the caller's text, so that text must outlive them; the others build
 * a new string.
 */
#include "common/base/text_util.h"

namespace quorim {

std::string FitLeft(std::string_view text, size_t width) {
  std::string out(text.substr(0, std::min(width, text.size())));
  out.resize(width, ' ');
  return out;
}

std::string AlignRight(std::string_view text, size_t width) {
  std::string out;
  // The subtraction is unsigned and would wrap round for a longer text, so the length is tested
  // first.
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(0, end);
}

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

std::string StripControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 128 up are negative and would fail the test against 32;
    // unsigned, they are kept.
    auto b = static_cast<unsigned char>(c);
    if (b == '\t') {
      out.push_back(' ');
    } else if (b >= 32 && b != 127) {
      out.push_back(c);
    }
  }
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quorim
