/*
 * Packs a title and prompts into one byte string and splits it again, the position alone numbering
 * the prompts. Each direction fills a local and moves it to the caller at the end, so a failed
 * call leaves out as it was. PromptFileTitle reads the title alone and, unlike decoding, accepts
 * fewer bytes than the title field.
 */
#include "common/terminal/prompt_file.h"

namespace quorim {

namespace {

std::string TrimTitle(std::string_view raw) {
  size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  return std::string(raw.substr(0, end));
}

}  // namespace

bool EncodePromptFile(std::string_view title,
                      const std::vector<std::string>& prompts,
                      std::string* out) {
  for (const std::string& p : prompts) {
    if (p.find('\0') != std::string::npos) return false;
  }
  std::string bytes(title.substr(0, kPromptTitleSize));
  bytes.resize(kPromptTitleSize, ' ');
  for (const std::string& p : prompts) {
    bytes += p;
    bytes += '\0';
  }
  *out = std::move(bytes);
  return true;
}

bool DecodePromptFile(std::string_view bytes, PromptFileContents* out,
                      std::string* error) {
  if (bytes.size() < kPromptTitleSize) {
    *error = "prompt file shorter than its " + std::to_string(kPromptTitleSize) +
             "-byte title";
    return false;
  }
  PromptFileContents c;
  c.title = TrimTitle(bytes.substr(0, kPromptTitleSize));
  std::string_view rest = bytes.substr(kPromptTitleSize);
  // Reaching the limit ends the split quietly: with 510 terminated strings the last 10 are dropped
  // and truncated stays false.
  while (!rest.empty() && c.prompts.size() < static_cast<size_t>(kMaxPrompts)) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) {
      c.prompts.emplace_back(rest);
      c.truncated = true;
      break;
    }
    c.prompts.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  *out = std::move(c);
  return true;
}

std::string PromptFileTitle(std::string_view bytes) {
  return TrimTitle(bytes.substr(0, kPromptTitleSize));
}

}  // namespace quorim
