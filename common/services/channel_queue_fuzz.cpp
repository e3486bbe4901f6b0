// IN<ch>.QUE is written by every other channel: any bytes must read as
// lines without line ends, none of them a command, with "@@KILL" ending
// what is shown.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/services/channel_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorim::ChannelMessages m = quorim::ParseChannelQueue(bytes);
  size_t total = 0;
  for (const auto& line : m.lines) {
    if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (line.rfind("@@", 0) == 0) __builtin_trap();  // a command shown as text
    total += line.size();
  }
  if (total > size) __builtin_trap();
  // (Case rules for "@@KILL" belong to the parser: only a kill from nothing is wrong.)
  if (m.kill && bytes.find("@@") == std::string_view::npos) __builtin_trap();
  return 0;
}
