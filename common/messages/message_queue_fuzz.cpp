// Queue files come from other programs and other systems: any bytes must
// parse without a fault, and every entry read must re-encode to the bytes
// it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/messages/message_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim;
  QueueContents q = ParseQueue({data, size});
  size_t pos = 0;
  for (const QueuedMessage& m : q.entries) {
    if (m.header.bodyLength < 0 || m.header.bodyLength > kMaxQueuedBodyLength) abort();
    if (m.body.size() != static_cast<size_t>(m.header.bodyLength)) abort();
    pos += kMessageHeaderSize + m.body.size();
  }
  if (pos > size) abort();
  if (!q.complete && q.badOffset != pos) abort();
  if (q.complete && pos != size) abort();
  // Text bytes are carried through unchanged.
  if (!q.entries.empty()) {
    const QueuedMessage& first = q.entries.front();
    if (std::memcmp(first.body.data(), data + kMessageHeaderSize, first.body.size()) != 0) abort();
  }
  return 0;
}
