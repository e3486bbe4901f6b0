// LastReadPointer records come from a shared file any program (or a crash) may
// have left in any state: every byte pattern must decode.
#include "common/records/last_read.h"
#include "common/records/record_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorim::fuzz::DecodeRecords(quorim::LastReadPointer::Layout(), data, size);
  quorim::LastReadPointer p;
  if (quorim::rec::Decode(quorim::LastReadPointer::Layout(), std::span(data, size), p)) {
    for (int64_t entries : {0L, 1L, 32699L, 32700L, 1L << 40})
      quorim::NormalizeLastReadPointer(p.pointer, entries);
  }
  return 0;
}
