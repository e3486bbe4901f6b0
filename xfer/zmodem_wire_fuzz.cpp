// Bytes from a Zmodem peer: headers, subpackets and the ZFILE name must be
// decoded or refused without a crash, and names made safe.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/memory_line.h"
#include "xfer/names.h"
#include "xfer/zmodem_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim;
  using namespace quorim::xfer;
  MemoryLinePair pair = MemoryLinePair::Make();
  pair.a->Write(data, size);
  pair.a->Close();
  zm::Reader in(*pair.b);
  std::string sub;
  for (int rounds = 0; rounds < 10000; ++rounds) {
    zm::Header h;
    bool crc32 = false;
    int t = in.GetHeader(&h, &crc32, 0);
    if (t == zm::kCarrierLost || t == zm::kTimeout) break;
    if (t < 0) continue;
    int fe = in.GetSubpacket(&sub, crc32);
    if (sub.size() > zm::Reader::kMaxSubpacket) __builtin_trap();
    std::string name;
    int64_t length = 0;
    if (fe >= 0 && zm::ParseFileInfo(sub, &name, &length)) {
      std::string safe = SafeReceivedName(name);
      if (safe.empty() || safe[0] == '.' || safe[0] == '-' || safe.find('/') != std::string::npos)
        __builtin_trap();
      if (length < 0) __builtin_trap();
    }
    if (fe == zm::kCarrierLost) break;
  }
  return 0;
}
