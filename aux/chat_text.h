// The teleconference's text rules, without a caller: the line editor with
// its word wrap, the actions of action.cfg and the word filter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorim::aux {

// What one key did to the typed line.
struct EditResult {
  std::string echo;          // bytes to show the caller
  bool send = false;         // the line is complete: send sent
  std::string sent;
  bool command = false;      // "/" on an empty line
  bool help = false;         // "?" on an empty line
};

// The typed line of the teleconference. width: 75 less the handle's
// length (counted up to 24).
class ChatLineEditor {
 public:
  explicit ChatLineEditor(int width) : width_(width) {}
  EditResult Key(int key);
  const std::string& line() const { return line_; }
  // The word carried over to the next line: shown again, then taken as its start.
  std::string TakeCarry();
  bool empty() const { return line_.empty(); }

 private:
  int width_;
  std::string line_;
  std::string carry_;
  bool after_cr_ = false;  // the LF of CR LF is not a second Enter
};

int ChatLineWidth(std::string_view handle);

// The built-in filter words, in the order they are looked for.
const std::vector<std::string>& FilterWords();

// The line with the first filter word found (as a substring of the
// lower-cased line) wrapped in colour 6 ... colour 0; nullopt when clean.
std::optional<std::string> FilteredLine(std::string_view line);

// The actions a typed line makes from action.cfg's lines ("KEYWORD
// template"): the first word upper-cased is the keyword, the rest the
// target (first letter upper-cased); both must be there. Each matching
// line gives colour U + template, its first %s the target and first %u the
// handle. Empty: the line is no action.
std::vector<std::string> ActionLines(const std::vector<std::string>& action_cfg,
                                     std::string_view typed, std::string_view handle);

// The keywords of action.cfg (first word of each line), for the list.
std::vector<std::string> ActionKeywords(const std::vector<std::string>& action_cfg);

}  // namespace quorim::aux
