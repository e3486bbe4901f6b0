// LANGUAGE.CFG is sysop text whose names become file names and the status
// record's language field: any bytes give only plain base names of at
// most 8 characters, never "Default".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "node/language.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& name : quorim::node::ParseLanguageList(bytes)) {
    if (name.empty() || name.size() > 8 || !quorim::IsSafeBaseName(name)) __builtin_trap();
    if (name.find_first_of("/\r\n") != std::string::npos) __builtin_trap();
    if (name.size() == 7 && (name[0] | 0x20) == 'd' && (name[1] | 0x20) == 'e' &&
        (name[2] | 0x20) == 'f' && (name[3] | 0x20) == 'a' && (name[4] | 0x20) == 'u' &&
        (name[5] | 0x20) == 'l' && (name[6] | 0x20) == 't')
      __builtin_trap();
  }
  return 0;
}
