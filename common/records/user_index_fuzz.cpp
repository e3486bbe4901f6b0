// UserIndexEntry records come from a shared file any program (or a crash) may
// have left in any state: every byte pattern must decode.
#include "common/records/user_index.h"
#include "common/records/record_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorim::fuzz::DecodeRecords(quorim::UserIndexEntry::Layout(), data, size);
  return 0;
}
