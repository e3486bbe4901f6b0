// Script text as the interpreter reads it: lines by 1-based byte position
// (the position of the next line to read), and one statement line split into
// its keyword and arguments. Takes bytes; never touches the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorim::node::script {

inline constexpr int kMaxArguments = 32;

// The line starting at 1-based position pos of bytes (LF ends it, a CR
// before it is dropped), with blanks and tabs cut at both ends; next gets
// the position after it. False at the end of the text.
bool ReadScriptLine(std::string_view bytes, int64_t pos, std::string& line, int64_t& next);

// A line's statement: the no-new-line ";" removed, the keyword (text before
// the first blank, upper-cased) and the argument text (the rest, without
// leading blanks).
struct Statement {
  std::string keyword;
  std::string argumentText;
  bool noNewLine = false;
};
Statement SplitStatement(std::string_view line);

// One argument before evaluation: a quoted literal (text as written, raw
// empty) or an expression (raw is its upper-cased text).
struct RawArgument {
  bool quoted = false;
  std::string literal;
  std::string raw;
};
// The argument text split left to right; at most kMaxArguments kept.
std::vector<RawArgument> SplitArguments(std::string_view text);

// What a check of a whole script found (the node does not need it to run
// one; the fuzz target and sysop tools do).
struct ScriptIssue {
  int line = 0;  // 1-based
  std::string text;
};
std::vector<ScriptIssue> CheckScript(std::string_view bytes);

}  // namespace quorim::node::script
