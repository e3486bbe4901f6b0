// Block 0 of a Ymodem or TeLink sender and the names in it come from the
// peer: the parsers and the name reduction must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xfer/xy_block.h"
#include "xfer/names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim::xfer;
  if (auto y = ParseYmodemHeader(data, size)) {
    std::string safe = SafeReceivedName(y->name);
    if (safe.empty() || safe[0] == '.' || safe[0] == '-' || safe.find('/') != std::string::npos)
      __builtin_trap();
    if (y->size < 0) __builtin_trap();
  }
  if (auto t = ParseTelinkHeader(data, size)) {
    std::string safe = SafeReceivedName(t->name);
    if (safe.empty() || safe.find('/') != std::string::npos) __builtin_trap();
  }
  return 0;
}
