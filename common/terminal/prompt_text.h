// The loaded prompts and how one prompt's text becomes lines for a caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

// The prompts of one prompt-string file, numbered 1..500.
class PromptStore {
 public:
  // Takes the bytes of a prompt-string file. A file too short to hold its
  // title gives false and leaves the store as it was.
  bool Load(std::string_view file_bytes);
  // Prompt n, at most 1024 bytes; empty for numbers outside 1..Count().
  std::string_view Text(int n) const;
  int Count() const { return static_cast<int>(prompts_.size()); }
  const std::string& Title() const { return title_; }

 private:
  std::string title_;
  std::vector<std::string> prompts_;
};

// The values a prompt's macros take.
struct PromptMacros {
  std::string argument;        // %s: one shot, cleared once used
  std::string handle;          // %handle
  std::string topic;           // %topic, %ftopic (24 wide)
  std::string subtopic;        // %subtopic, %fsubtopic (24 wide)
  std::string function_block;  // %fb, shown upper-cased
  std::function<int()> time_left;  // %tl: asked only when the prompt uses it
  std::string prompt_color;    // %p
  std::string base_color;      // %b
  std::string highlight_color; // %h
  std::string line_color;      // %l
};

enum class PromptLineKind {
  kText,       // printed; becomes the last prompt
  kShowFile,   // "@name": a text file (name with ".") or a menu set
  kRunScript,  // "!name": the script hook
};

struct PromptLine {
  PromptLineKind kind = PromptLineKind::kText;
  std::string text;       // without the "@" or "!"
  bool line_end = false;  // every line but the last ends with CR LF
};
// A prompt of k CRs gives k + 1 lines; the last (without a line end) may be
// empty, which clears the last prompt: the cursor is on a fresh line.

// Splits a prompt at each CR and fills in its macros. The split and the
// "@"/"!" decision come first, on the prompt as written, so a value can
// never start a line or name a file or script; values lose CR, LF and NUL.
// Macros are read in one pass, left to right, the longest name first:
// %s %handle %topic %subtopic %ftopic %fsubtopic %fb %tl take their first
// occurrence only (%s only when there is an argument, which is then
// cleared); %p %b %h %l every occurrence. "@" and "!" lines take only the
// sysop's own values (%topic, %subtopic, %ftopic, %fsubtopic, %fb, %tl).
std::vector<PromptLine> ExpandPrompt(std::string_view text, PromptMacros& macros);

// The prompt as one plain line, for a graphical replacement file's
// "%%text%%": macros filled in, trimmed, leading CRs dropped, cut at the
// first CR, colour codes and every "%" with its next character removed, one
// trailing ":" and then one trailing "." removed.
std::string PlainPromptLine(std::string_view text, PromptMacros& macros);

}  // namespace quorim
