// ARCS.CFG is sysop text: any bytes must parse, detect and build commands
// around hostile values without a crash. The oracle: no byte of a value
// ever reaches the text the shell parses (a value can only run by being
// parsed), every value is handed over whole, and every reference in the
// text names one of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/services/archivers.h"

namespace {

// Each value carries a mark that no template in the seeds holds.
const std::string kMark = "Qz9Mark";

void Check(const std::string& templ, const std::string& path, const std::vector<std::string>& a2,
           const std::vector<std::string>& a3) {
  quorim::ArchiverCommand cmd = quorim::BuildArchiverCommand(templ, path, a2, a3);
  if (!cmd.runnable()) {
    if (cmd.script != quorim::kNoCommand) std::abort();
    return;
  }
  if (templ.find(kMark) == std::string::npos && cmd.script.find(kMark) != std::string::npos)
    std::abort();  // a value is in the shell's text
  std::vector<std::string> want;
  want.push_back(path[0] == '-' ? "./" + path : path);
  for (const auto* words : {&a2, &a3})
    for (const std::string& w : *words)
      if (!w.empty()) want.push_back(w[0] == '-' ? "./" + w : w);
  if (cmd.values != want) std::abort();
  // Every "${n}" names a value.
  for (size_t at = cmd.script.find("\"${"); at != std::string::npos;
       at = cmd.script.find("\"${", at + 1)) {
    size_t n = 0, j = at + 3;
    while (j < cmd.script.size() && cmd.script[j] >= '0' && cmd.script[j] <= '9')
      n = n * 10 + static_cast<size_t>(cmd.script[j++] - '0');
    if (j > at + 3 && j + 1 < cmd.script.size() && cmd.script[j] == '}' &&
        cmd.script[j + 1] == '"' && (n == 0 || n > cmd.values.size()) &&
        templ.find("${") == std::string::npos)
      std::abort();
  }
  (void)cmd.Display();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = quorim::ParseArchiverTable(bytes);
  quorim::DetectArchiver(table, bytes.substr(0, 3));
  const std::string hostile = "$(touch " + kMark + ");#'\"`" + kMark + "`\\ -.txt";
  const std::string dash = "-" + kMark + " %2";
  for (const auto& def : table) {
    for (const auto& t : def.templates) {
      Check(t, hostile, {hostile, "b " + kMark}, {hostile});
      Check(t, dash, {}, {"%1" + kMark});
    }
  }
  return 0;
}
