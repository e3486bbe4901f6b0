// SystemPaths records come from a shared file any program (or a crash) may
// have left in any state: every byte pattern must decode.
#include "common/records/system_paths.h"
#include "common/records/record_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorim::fuzz::DecodeRecords(quorim::SystemPaths::Layout(), data, size);
  quorim::SystemPaths paths;
  if (quorim::rec::Decode(quorim::SystemPaths::Layout(), std::span(data, size), paths)) {
    for (const std::string* f : {&paths.home, &paths.data, &paths.text, &paths.control,
                                 &paths.temp, &paths.database})
      quorim::ConfigDirectory(*f);
  }
  return 0;
}
