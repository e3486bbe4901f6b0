// txy's words come from the node's protocol tables and the caller's file
// names: any words parse to a command or an error, never both, with a
// channel in range and a receive argument that is never empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xfer/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim::xfer;
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  TxyCommand c = ParseTxyCommandLine(words);
  if (c.ok != c.error.empty()) __builtin_trap();
  if (c.ok) {
    if (c.channel < 1 || c.channel > kMaxChannel || !c.code) __builtin_trap();
    if (IsReceiveCode(*c.code) && c.argument.empty()) __builtin_trap();
    if (c.argument.find('\\') != std::string::npos) __builtin_trap();
    if (c.bps < 0) __builtin_trap();
  }
  return 0;
}
