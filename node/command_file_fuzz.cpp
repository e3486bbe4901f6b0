// A CMD<ch>.FLG line is another program's text: whatever its bytes, only
// "Down" shuts the node down, and a command to run is never empty, never
// longer than the limit, and is exactly the rest of its line after
// "Execute " or "ExecOH ".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "node/command_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quorim::node::CommandFileLine;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const CommandFileLine c = quorim::node::ParseCommandFileLine(line);
  switch (c.kind) {
    case CommandFileLine::Kind::kDown:
      if (line != "Down") __builtin_trap();
      break;
    case CommandFileLine::Kind::kExecute:
    case CommandFileLine::Kind::kExecOH: {
      const std::string_view head = c.kind == CommandFileLine::Kind::kExecute ? "Execute " : "ExecOH ";
      if (c.command.empty() || c.command.size() > quorim::node::kMaxCommandFileCommand) __builtin_trap();
      if (line.substr(0, head.size()) != head || line.substr(head.size()) != c.command) __builtin_trap();
      break;
    }
    case CommandFileLine::Kind::kOther:
      if (c.why.empty() || !c.command.empty()) __builtin_trap();
      break;
  }
  return 0;
}
