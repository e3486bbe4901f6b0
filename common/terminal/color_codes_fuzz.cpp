// Network text of any kind comes out holding only what a caller may see,
// and filtering twice changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/terminal/color_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = quorim::FilterNetworkText(in);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 3) {
      ++i;  // a colour code and its character
      continue;
    }
    if (c == 27) {
      if (i + 1 >= out.size() || out[i + 1] != '[') abort();
      size_t m = out.find('m', i);
      if (m == std::string::npos) abort();
      i = m;
      continue;
    }
    if ((c < 32 && c != '\r' && c != '\n' && c != '\t') || c == 127) abort();
  }
  if (quorim::FilterNetworkText(out) != out) abort();
  quorim::VisibleLength(in);
  quorim::StripAnsi(in);
  return 0;
}
