// NETWORKS.LST, NET.<n> and GATEWAY.<n> texts: network programs rewrite
// them from peers' updates, so their parsers must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/records/gateway.h"
#include "common/records/network_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quorim::NetworkList list = quorim::BuildNetworkList(text);
  if (list.count < 1 || list.count > quorim::kMaxNetworks ||
      list.names.size() != static_cast<size_t>(list.count) + 1 ||
      list.letters.size() != static_cast<size_t>(list.count) || list.Letter(1) == '\0') {
    __builtin_trap();
  }
  quorim::ParseNetKeys(text, true);
  quorim::ParseNetKeys(text, false);
  quorim::GatewayEntry g;
  quorim::ParseGatewayEntry(text, g);
  return 0;
}
