// MainConfig records come from a shared file any program (or a crash) may
// have left in any state: every byte pattern must decode.
#include "common/records/main_config.h"
#include "common/records/record_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorim::fuzz::DecodeRecords(quorim::MainConfig::Layout(), data, size);
  return 0;
}
