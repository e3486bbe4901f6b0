/*
 * Turns raw script bytes into lines, statements and arguments, and can look through a whole script
 * for problems without running it. A reader loops on ReadScriptLine, feeding next back in as pos,
 * then gives each line to SplitStatement and its argumentText to SplitArguments. CheckScript takes
 * the same first two steps, so it works on the same lines and keywords. Nothing is kept between
 * calls, and results are copied into strings, so they outlive the text they came from.
 */
#include "node/script_parser.h"

#include <set>

#include "common/base/text_util.h"

namespace quorim::node::script {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool ReadScriptLine(std::string_view bytes, int64_t pos, std::string& line, int64_t& next) {
  if (pos < 1) pos = 1;
  const size_t start = static_cast<size_t>(pos - 1);
  if (start >= bytes.size()) return false;
  size_t end = bytes.find('\n', start);
  if (end == std::string_view::npos) {
    end = bytes.size();
    // With no LF left, next lands one past the last byte, so the following call returns false. For
    // the text AB that is 3.
    next = static_cast<int64_t>(bytes.size()) + 1;
  } else {
    // end counts from 0 and next from 1, so the byte after the LF is end + 2. With A, LF, B the LF
    // is at index 1 and B at position 3.
    next = static_cast<int64_t>(end) + 2;
  }
  line = std::string(TrimBlanks(bytes.substr(start, end - start)));
  return true;
}

Statement SplitStatement(std::string_view line) {
  Statement s;
  if (!line.empty() && line.back() == ';') {
    s.noNewLine = true;
    line.remove_suffix(1);
  }
  const size_t blank = line.find(' ');
  s.keyword = ToUpperAscii(line.substr(0, blank));
  if (blank != std::string_view::npos) {
    std::string_view rest = line.substr(blank);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    s.argumentText = std::string(rest);
  }
  return s;
}

std::vector<RawArgument> SplitArguments(std::string_view text) {
  std::vector<RawArgument> out;
  // An empty argument between commas is kept, but a comma at the very end adds none: 1,,2 gives
  // three arguments and 1, gives one.
  while (!text.empty()) {
    RawArgument a;
    if (text.front() == '"') {
      text.remove_prefix(1);
      const size_t end = text.find('"');
      a.quoted = true;
      a.literal = std::string(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      if (!text.empty() && text.front() == ',') text.remove_prefix(1);
    } else {
      const size_t comma = text.find(',');
      a.raw = ToUpperAscii(text.substr(0, comma));
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    // Arguments past the limit are still split off, which keeps the loop moving to the end of the
    // text, but they are dropped.
    if (out.size() < kMaxArguments) out.push_back(std::move(a));
  }
  return out;
}

std::vector<ScriptIssue> CheckScript(std::string_view bytes) {
  std::vector<ScriptIssue> issues;
  std::set<std::string> labels;
  std::vector<std::pair<int, std::string>> jumps;
  int64_t pos = 1, next = 1;
  std::string line;
  int number = 0;
  while (ReadScriptLine(bytes, pos, line, next)) {
    ++number;
    pos = next;
    if (line.empty() || line[0] == '\'') continue;
    if (line.find('\0') != std::string::npos) {
      issues.push_back({number, "NUL byte in the line"});
    }
    if (line.back() == ':') {
      labels.insert(ToUpperAscii(line.substr(0, line.size() - 1)));
      continue;
    }
    const Statement s = SplitStatement(line);
    size_t quotes = 0;
    for (char c : s.argumentText) quotes += c == '"';
    if (quotes % 2 != 0) issues.push_back({number, "unterminated literal"});
    if (s.keyword == "GOTO" || s.keyword == "GOSUB") {
      jumps.emplace_back(number, ToUpperAscii(Trim(s.argumentText)));
    } else if (s.keyword.size() >= 2 && s.keyword.compare(0, 2, "IF") == 0) {
      const std::string upper = ToUpperAscii(s.argumentText);
      const size_t g = upper.find("GOTO");
      if (g == std::string::npos) {
        issues.push_back({number, "IF without GOTO"});
      } else {
        jumps.emplace_back(number, std::string(Trim(upper.substr(g + 4))));
      }
    }
  }
  // Jumps wait until the whole text is read, because a label may stand below the GOTO that names
  // it. Quoted labels are passed over, as GOTO does nothing with them.
  for (const auto& [n, label] : jumps) {
    if (!label.empty() && label[0] != '"' && labels.count(label) == 0) {
      issues.push_back({n, "label " + label + " not found"});
    }
  }
  return issues;
}

}  // namespace quorim::node::script
