// Entry texts come from other systems: any bytes must split into editor
// lines within the limits, and every line a caller is shown must carry no
// control line marker, no bell and no escape sequence other than SGR
// outside its colour codes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "node/line_editor.h"
#include "node/message_buffer.h"
#include "node/message_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim::node;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  AppendTextLines(text, lines);
  if (lines.size() > static_cast<size_t>(kMaxEditorLines)) abort();
  for (const std::string& line : lines) {
    if (line.size() > kMaxEditorLineLength) abort();
    if (line.find('\r') != std::string::npos) abort();
    for (bool sysop : {false, true}) {
      std::string shown;
      if (!PrepareTextLine(line, sysop, "AB", shown)) continue;
      for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        // A colour code's character is the output's to interpret, never sent.
        if (c == 3) {
          ++i;
          continue;
        }
        if (c == 4 || c == 7) abort();
        if (c == 27 && (i + 1 >= shown.size() || shown[i + 1] != '[')) abort();
      }
    }
    if (CleanQuoteLine(line).find('\x1b') != std::string::npos) abort();
  }
  return 0;
}
