/*
 * Runs the link number reader and the packet decoder on arbitrary bytes, and traps when a packet's
 * text is longer than the input.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "aux/live_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorim::aux::LiveLinkNumber(bytes);
  std::string error;
  for (const auto& p : quorim::aux::DecodeLiveLinkPackets(bytes, &error)) {
    if (p.text.size() > size) __builtin_trap();
  }
  return 0;
}
