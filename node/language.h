// The caller's choice of prompt language: Default.str and the prompt files
// named in LANGUAGE.CFG of the main directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "node/caller_session.h"
#include "platform/record_file.h"

namespace quorim::node {

inline constexpr char kLanguageListFile[] = "LANGUAGE.CFG";
inline constexpr int kMaxLanguages = 99;

struct LanguageEntry {
  std::string file;   // prompt file name in the text directory ("Default.str", "<name>.STR")
  std::string title;  // the file's 32-byte title, trailing blanks removed
};

// The choices: entry 1 Default.str, then each LANGUAGE.CFG line (blanks
// trimmed) whose <name>.STR in textDir exists and is not empty, 99 entries
// at most. Empty lines, and names that are no plain file base name or too
// long for the status record's 8-character language field, are skipped,
// and so is "Default" (entry 1 already).
// A missing LANGUAGE.CFG gives the default entry alone.
// The language names of LANGUAGE.CFG's bytes, in order: each line with its
// blanks trimmed, skipping what ListLanguages skips (empty lines, names
// that are no plain file base name or longer than 8, "Default").
std::vector<std::string> ParseLanguageList(std::string_view bytes);

std::vector<LanguageEntry> ListLanguages(const std::string& mainDir, const std::string& textDir);

// With one entry the default prompt file is loaded without a question.
// Otherwise the entries are listed ("<n>. <title>"), prompt 85 asks for a
// number; "?" lists again, Enter takes 1. The chosen file is loaded and
// its name without ".STR" stored in the language field of the channel's
// own record of control (record ctx.channel + 1). Carrier loss returns
// false without loading; so does a chosen file that does not load (the
// prompts in use stay).
bool SelectLanguage(CallerSession& s, rec::RecordFile& control);

}  // namespace quorim::node
