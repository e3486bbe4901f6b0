/*
 * Builds the numbered menu of prompt languages and switches a session to the chosen one. Names are
 * parsed from the list file, checked against their prompt files and offered by title. The chosen
 * file is loaded before its name goes into the channel's status record, so a failed load leaves
 * the record alone.
 */
#include "node/language.h"

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/terminal/prompt_file.h"
#include "common/base/text_util.h"
#include "platform/paths.h"

namespace quorim::node {
namespace {

constexpr char kDefaultPromptFile[] = "Default.str";
constexpr size_t kLanguageFieldWidth = 8;  // ChannelStatus::language

// The title of a prompt file in textDir; nullopt when it is missing or empty.
std::optional<std::string> TitleOf(const std::string& textDir, const std::string& file) {
  std::optional<std::string> found = FindExisting(JoinPath(textDir, file));
  if (!found) return std::nullopt;
  std::string bytes;
  if (!ReadFile(*found, bytes) || bytes.empty()) return std::nullopt;
  return PromptFileTitle(bytes.substr(0, kPromptTitleSize));
}

}  // namespace

std::vector<std::string> ParseLanguageList(std::string_view bytes) {
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(bytes)) {
    const std::string name(Trim(line));
    // The status record keeps 8 characters, and the name is looked up in
    // the text directory: anything else could not be taken up again.
    if (name.empty() || name.size() > kLanguageFieldWidth || !IsSafeBaseName(name)) continue;
    if (SameNameIgnoringCase(name, "Default")) continue;  // always entry 1 already
    names.push_back(name);
  }
  return names;
}

std::vector<LanguageEntry> ListLanguages(const std::string& mainDir, const std::string& textDir) {
  std::vector<LanguageEntry> out;
  // The default entry is added even when its file cannot be read, then with an empty title. The
  // list therefore has at least one element, and index 0 is valid in SelectLanguage.
  out.push_back({kDefaultPromptFile, TitleOf(textDir, kDefaultPromptFile).value_or("")});
  std::optional<std::string> list = FindExisting(JoinPath(mainDir, kLanguageListFile));
  std::string bytes;
  if (!list || !ReadFile(*list, bytes)) return out;
  for (const std::string& name : ParseLanguageList(bytes)) {
    // The default entry counts towards the limit, which leaves room for 98 names. Repeated names
    // are not merged and take a number each.
    if (out.size() >= static_cast<size_t>(kMaxLanguages)) break;
    const std::string file = name + ".STR";
    std::optional<std::string> title = TitleOf(textDir, file);
    if (title) out.push_back({file, *title});
  }
  return out;
}

bool SelectLanguage(CallerSession& s, rec::RecordFile& control) {
  const std::vector<LanguageEntry> entries = ListLanguages(s.ctx.mainDir, s.ctx.textDir);
  size_t chosen = 0;
  if (entries.size() > 1) {
    while (true) {
      s.out.PrintNewLine();
      for (size_t i = 0; i < entries.size(); ++i) {
        s.out.PrintLine(std::to_string(i + 1) + ". " + entries[i].title);
      }
      s.out.ShowPrompt(85);
      const std::string typed =
          s.keys.InputNumber("?\r", static_cast<int>(entries.size()), "");
      if (!s.keys.CheckCarrier() || typed.empty()) return false;
      if (typed == "?") continue;
      // Typing 2 gives index 1, and Enter leaves index 0. A typed 0 becomes -1, which turns into a
      // huge unsigned value and fails the range test below.
      if (typed != "\r") chosen = static_cast<size_t>(ParseLeadingInteger(typed) - 1);
      if (chosen < entries.size()) break;
      // Without this reset, Enter on the next round would keep the rejected index instead of
      // taking the default.
      chosen = 0;
    }
    s.out.PrintNewLine();
  }
  const std::string& file = entries[chosen].file;
  if (!s.out.LoadPromptFile(file)) {
    s.Log("Prompt file " + file + " did not load");
    return false;
  }
  // Both endings, ".str" and ".STR", are four characters long, so "German.STR" is recorded as
  // "German".
  const std::string language = file.substr(0, file.size() - 4);
  IoStatus st = UpdateChannelStatus(control, s.ctx.channel,
                                    [&](ChannelStatus& c) { c.language = language; });
  // The new prompts are already in use here, so a failed record update is logged and the choice
  // still counts as made.
  if (!st) s.Log("Language not recorded: " + st.message);
  return true;
}

}  // namespace quorim::node
