// Terminal input and output text of any shape: decoding and stripping must
// neither crash nor hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quorim::DecodeKeys(text);
  quorim::RemoveAnsiSequences(text);
  quorim::Utf8ToCp437(text);
  quorim::Cp437ToUtf8(text);
  return 0;
}
