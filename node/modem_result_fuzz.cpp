// Modem result lines come from whatever drives the line: any bytes give
// lines of at most kModemResultMax characters with no control byte, and
// the caller-ID texts of each stay as bounded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/services/modem.h"
#include "node/modem_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorim::node::ModemResultLines lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (!lines.Feed(data[i], line)) continue;
    if (line.empty() || line.size() > quorim::node::kModemResultMax) __builtin_trap();
    for (unsigned char c : line) {
      if (c < 32 || c == 127) __builtin_trap();
    }
    (void)quorim::node::ClassifyModemResult(line);
    if (quorim::node::CallerIdName(line).size() > line.size()) __builtin_trap();
    if (quorim::node::CallerIdNumber(line).size() > line.size()) __builtin_trap();
    std::string text;
    int32_t rate = 0;
    quorim::ParseConnectResult(line, text, rate);
    // A connect's speed text is a part of its line; anything else reads "ERROR".
    const bool connect = line.rfind("CONNECT", 0) == 0;
    if (rate < 0 || (connect ? text.size() > line.size() : text != "ERROR")) __builtin_trap();
  }
  return 0;
}
