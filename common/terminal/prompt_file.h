// The prompt-string file <language>.STR: a 32-byte title padded with blanks,
// then every prompt in order, each ended by one NUL. It holds no count and no
// numbers: prompt k is the k-th string. Written by tstring, read by every
// program that talks to callers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

inline constexpr size_t kPromptTitleSize = 32;
// Readers number prompts 1..kMaxPrompts; later strings are never shown.
inline constexpr int kMaxPrompts = 500;
// ShowPrompt takes at most this many bytes of one prompt.
inline constexpr size_t kMaxPromptLength = 1024;

struct PromptFileContents {
  std::string title;                 // trailing blanks removed
  std::vector<std::string> prompts;  // prompts[0] is prompt 1
  bool truncated = false;            // bytes after the last NUL (a cut-off file)
};

// The file's bytes for a title (cut or padded to 32) and the prompts in
// order. A prompt must not hold a NUL (it would renumber every later one):
// returns false and leaves out untouched when one does.
bool EncodePromptFile(std::string_view title,
                      const std::vector<std::string>& prompts,
                      std::string* out);

// Splits a prompt-string file. Bytes after the last NUL form one last prompt
// and set truncated. At most kMaxPrompts prompts are kept. A file shorter
// than its title gives false with *error set; nothing else fails.
bool DecodePromptFile(std::string_view bytes, PromptFileContents* out,
                      std::string* error);

// The title of a prompt-string file (the language list reads only this),
// trailing blanks and NULs removed.
std::string PromptFileTitle(std::string_view bytes);

}  // namespace quorim
