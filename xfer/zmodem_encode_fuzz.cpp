// The Zmodem encoder against the reader: any headers and subpackets the
// input describes, with or without control escaping, encode to bytes
// that the reader decodes back exactly (type, data, frame end).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/memory_line.h"
#include "xfer/fuzz_peer.h"
#include "xfer/zmodem_wire.h"

namespace {

using namespace quorim;
using namespace quorim::xfer;

struct Item {
  bool header;
  int kind;  // header: 0 hex, 1 CRC-16, 2 CRC-32; subpacket: 1 CRC-16, 2 CRC-32
  zm::Header h;
  std::string data;
  uint8_t end = zm::kZcrce;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  fuzz::InputCursor in(data, size);
  zm::Encoder enc;
  enc.set_escape_control((in.Byte() & 1) != 0);
  std::vector<Item> items;
  std::string wire;
  bool crc32 = false;
  while (!in.done() && items.size() < 64) {
    const uint8_t op = in.Byte();
    Item it;
    it.header = (op & 1) == 0 || items.empty();
    if (it.header) {
      it.kind = (op >> 1) % 3;
      it.h.type = in.Byte() % 20;
      for (uint8_t& b : it.h.data) b = in.Byte();
      if (it.kind == 0) enc.Hex(it.h, wire);
      else enc.Binary(it.h, it.kind == 2, wire);
      crc32 = it.kind == 2;
    } else {
      // Subpackets follow a binary header and use its CRC.
      if (!items.back().header && items.back().end != zm::kZcrcg && items.back().end != zm::kZcrcq)
        continue;
      if (items.back().header && items.back().kind == 0) continue;
      it.kind = crc32 ? 2 : 1;
      it.data = in.Bytes(static_cast<size_t>(in.Byte()) * ((op & 2) ? 32u : 1u));
      const uint8_t ends[4] = {zm::kZcrce, zm::kZcrcg, zm::kZcrcq, zm::kZcrcw};
      it.end = ends[(op >> 2) & 3];
      enc.Subpacket(reinterpret_cast<const uint8_t*>(it.data.data()), it.data.size(), it.end,
                    crc32, wire);
    }
    items.push_back(std::move(it));
  }
  MemoryLinePair pair = MemoryLinePair::Make();
  pair.a->Write(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  pair.a->Close();
  zm::Reader reader(*pair.b);
  for (const Item& it : items) {
    if (it.header) {
      zm::Header h;
      bool c32 = false;
      if (reader.GetHeader(&h, &c32, 0) != it.h.type) __builtin_trap();
      for (int i = 0; i < 4; ++i)
        if (h.data[i] != it.h.data[i]) __builtin_trap();
      if (it.kind != 0 && c32 != (it.kind == 2)) __builtin_trap();
    } else {
      std::string got;
      if (reader.GetSubpacket(&got, it.kind == 2) != it.end || got != it.data) __builtin_trap();
    }
  }
  return 0;
}
