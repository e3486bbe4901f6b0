/*
 * Shows two list files in turn, each under its own heading prompt, either whole or as its last
 * lines. Files without content are passed over before a heading is printed.
 */
#include "node/caller_list.h"

#include <string>
#include <vector>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/services/logs.h"

namespace quorim::node {

void ListCallers(CallerSession& s, int lineCount) {
  ChannelContext& ctx = s.ctx;
  struct List {
    const char* name;
    int whole;
    int last;
  } lists[] = {{kCallerListName, 154, 155}, {kNetworkCallerListName, 413, 414}};
  for (const List& l : lists) {
    const std::string path = ctx.dataDir + l.name;
    if (GetFileSize(path) <= 0) continue;
    std::string bytes;
    if (!ReadFile(path, bytes)) continue;
    const std::vector<std::string> lines = SplitTextLines(bytes);
    // Cleared for each list, so output stopped in the first does not cut off the second.
    ctx.abortFlag = 0;
    if (lineCount <= 0 || static_cast<size_t>(lineCount) >= lines.size()) {
      s.out.ShowPrompt(l.whole);
      s.out.ShowTextFile(path);
      continue;
    }
    ctx.promptArgument = FormatInteger(lineCount);
    s.out.ShowPrompt(l.last);
    // With 8 lines and lineCount 5 this starts at index 3, the fourth line.
    for (size_t i = lines.size() - static_cast<size_t>(lineCount);
         i < lines.size() && ctx.abortFlag == 0; ++i) {
      s.out.PrintLine(lines[i]);
    }
  }
}

}  // namespace quorim::node
