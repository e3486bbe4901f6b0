#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/config_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim::tconfig;
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  if (CompileSource(std::string_view(reinterpret_cast<const char*>(data), size), out, errors)) {
    std::map<std::string, std::string> files;
    for (const auto& f : out) files[f.name] = f.bytes;
    // What tconfig wrote comes back the same through a dump.
    std::vector<OutputFile> again;
    errors.clear();
    if (!CompileSource(DumpSource(files), again, errors) || again.size() != out.size())
      __builtin_trap();
    for (size_t i = 0; i < out.size(); ++i)
      if (again[i].name != out[i].name || again[i].bytes != out[i].bytes) __builtin_trap();
  }
  // Any bytes found in the record files dump as a source that compiles.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::vector<OutputFile> dumped;
  errors.clear();
  if (!CompileSource(DumpSource({{"MAIN.CFG", raw}, {"channelx.cfg", raw}, {"COLOR.CFG", raw},
                                 {"EVENTS.CFG", raw}, {"CTRLPANL.CFG", raw}}),
                     dumped, errors))
    __builtin_trap();
  return 0;
}
