// Any bytes parse without a crash; what parses cleanly survives a write and
// a second parse unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/terminal/prompt_file.h"
#include "common/prompts/prompt_source.h"

// Parses the input and, if it gave no error, sends the result through both output forms: the
// source text must parse back to the same title and prompts, and the encoded prompt file must
// decode again. A writer may refuse its input; only a failed way back aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorim::prompts::PromptSource src = quorim::prompts::ParsePromptSource(bytes);
  if (!src.ok()) return 0;
  std::string text, error;
  if (quorim::prompts::WritePromptSource(src.title, src.prompts, &text, &error)) {
    quorim::prompts::PromptSource again = quorim::prompts::ParsePromptSource(text);
    if (again.prompts != src.prompts || again.title != src.title) abort();
  }
  std::string file;
  if (quorim::EncodePromptFile(src.title, src.prompts, &file)) {
    quorim::PromptFileContents back;
    if (!quorim::DecodePromptFile(file, &back, &error)) abort();
  }
  return 0;
}
