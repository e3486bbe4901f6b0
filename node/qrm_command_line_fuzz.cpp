// The node's command line comes from whatever started it (a spawner, a
// script, a sysop): any text gives a channel in range, a speed that is
// not negative and a start script without surrounding blanks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "node/node_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quorim::node::NodeCommandLine c = quorim::node::ParseNodeCommandLine(text);
  if (c.channel < 0 || c.channel > quorim::node::kMaxChannel) __builtin_trap();
  if (c.connectSpeed < 0) __builtin_trap();
  if (c.startScript.empty() || c.startScript.front() == ' ' || c.startScript.back() == ' ')
    __builtin_trap();
  return 0;
}
