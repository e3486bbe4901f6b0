// ARCS.CFG is sysop text: any bytes must parse, detect and build commands
// around hostile values without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/services/archivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = quorim::ParseArchiverTable(bytes);
  quorim::DetectArchiver(table, bytes.substr(0, 3));
  const std::string hostile = "$(touch x);#'\"`\\ -.txt";
  for (const auto& def : table) {
    for (const auto& t : def.templates) {
      quorim::BuildArchiverCommand(t, hostile, {hostile, "b c"}, {hostile});
    }
  }
  return 0;
}
