// Result logs are also written by outside programs (DSZ, HSLINK): any bytes
// must parse or be skipped, and what parses must format and parse back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xfer/transfer_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim::xfer;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& line : ParseTransferLog(text)) {
    auto again = ParseTransferLogLine(FormatTransferLogLine(line));
    if (!again || again->code != line.code || again->size != line.size ||
        again->cps != line.cps || again->errors != line.errors || again->block != line.block ||
        again->path != line.path)
      __builtin_trap();
  }
  return 0;
}
