// Outside text through the wildcard matcher, the path converter and the
// safe-name reducer: no crash, and the safe name is always safe.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\n');
  std::string pattern = in.substr(0, cut);
  std::string name = cut == std::string::npos ? std::string() : in.substr(cut + 1);
  quorim::WildcardMatch(pattern, name);
  quorim::FromOutsidePath(in);
  std::string safe = quorim::SafeBaseName(in);
  if (safe.empty() || safe.find('/') != std::string::npos || safe == "." || safe == ".." ||
      safe[0] == '-' || !quorim::IsSafeBaseName(safe)) {
    std::abort();
  }
  for (unsigned char c : safe) {
    if (c < 32 || c == 127) std::abort();
  }
  return 0;
}
