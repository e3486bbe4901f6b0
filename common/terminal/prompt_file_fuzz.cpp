// A .STR file on disk may be cut short, damaged or not a prompt file at
// all: its bytes must split into at most 500 prompts, and what decodes
// encodes back to the same prompts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/terminal/prompt_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PromptFileTitle(bytes.substr(0, kPromptTitleSize));
  PromptFileContents c;
  std::string error;
  if (!DecodePromptFile(bytes, &c, &error)) {
    if (size >= kPromptTitleSize || error.empty()) __builtin_trap();
    return 0;
  }
  if (c.prompts.size() > static_cast<size_t>(kMaxPrompts)) __builtin_trap();
  if (c.title.size() > kPromptTitleSize) __builtin_trap();
  for (const std::string& p : c.prompts)
    if (p.find('\0') != std::string::npos) __builtin_trap();
  std::string again;
  if (!EncodePromptFile(c.title, c.prompts, &again)) __builtin_trap();
  PromptFileContents d;
  if (!DecodePromptFile(again, &d, &error) || d.prompts != c.prompts || d.title != c.title ||
      d.truncated)
    __builtin_trap();
  return 0;
}
