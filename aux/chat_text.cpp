/*
 * Collects typed keys into teleconference lines and dresses finished text with colour codes. Key
 * holds the unfinished line between calls and tells its caller what to echo and what to send. When
 * a line wraps, the cut-off word waits in the editor, so TakeCarry has to follow a send before the
 * next key. The filter and the actions work on whole lines and keep no typed text.
 */
#include "aux/chat_text.h"

#include <algorithm>

#include "common/base/text_util.h"

namespace quorim::aux {

namespace {

constexpr char kColor = 3;

std::string Erase(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\b \b";
  return s;
}

}  // namespace

int ChatLineWidth(std::string_view handle) {
  return 75 - static_cast<int>(std::min<size_t>(handle.size(), 24));
}

// The carried word replaces the typed line, so keys entered between the send and this call are
// lost. The swap empties the carry: a second call returns nothing and clears the line.
std::string ChatLineEditor::TakeCarry() {
  std::string c;
  c.swap(carry_);
  line_ = c;
  return c;
}

EditResult ChatLineEditor::Key(int key) {
  EditResult r;
  // Read before this key overwrites it, the flag covers just one key: CR LF sends once, CR LF LF
  // twice.
  const bool after_cr = after_cr_;
  after_cr_ = key == 13;
  // A bare LF ends the line like CR (clients that send LF alone).
  if (key == 10) {
    if (after_cr) return r;
    key = 13;
  }
  if (line_.empty() && key == '/') {
    r.command = true;
    return r;
  }
  if (line_.empty() && key == '?') {
    r.help = true;
    return r;
  }
  if (key == 13) {
    r.send = true;
    r.sent.swap(line_);
    return r;
  }
  if (key == 24) {
    r.echo = Erase(line_.size());
    line_.clear();
    return r;
  }
  if (key == 8 || key == 127) {
    if (!line_.empty()) {
      line_.pop_back();
      r.echo = "\b \b";
    }
    return r;
  }
  // 127 has returned above, so 32 to 126 go into the line.
  if (key < 32 || key > 127) return r;
  // A line that has reached the width goes out with the next key.
  const bool full = static_cast<int>(line_.size()) >= width_;
  line_ += static_cast<char>(key);
  r.echo = std::string(1, static_cast<char>(key));
  if (!full) return r;
  r.send = true;
  if (key == ' ') {
    line_.pop_back();
  } else {
    // The last word goes to the next line when a blank at position 10 or
    // later ends the text before it.
    const size_t blank = line_.rfind(' ');
    // Index 9 is position 10. With width 16 the second d of "aaaa bbbb cccc dd" overflows: blank
    // is 14, "dd" is carried and rubbed out, and "aaaa bbbb cccc" is sent. With no such blank the
    // line goes out whole, the overflowing key included.
    if (blank != std::string::npos && blank >= 9) {
      carry_ = line_.substr(blank + 1);
      r.echo += Erase(carry_.size());
      line_.erase(blank);
    }
  }
  r.sent.swap(line_);
  line_.clear();
  return r;
}

const std::vector<std::string>& FilterWords() {
  static const std::vector<std::string> words = {"cock", "cunt", "dick", "fuck",
                                                 "piss", "shit", "slut", "whore"};
  return words;
}

std::optional<std::string> FilteredLine(std::string_view line) {
  const std::string lower = ToLowerAscii(line);
  for (const std::string& w : FilterWords()) {
    const size_t at = lower.find(w);
    if (at == std::string::npos) continue;
    std::string marked(line);
    // The end mark goes in first, so at still points to the word: "Scunthorpe" gets it at 5, then
    // the start mark at 1. Braces make a two-character string; parentheses would read kColor as a
    // count.
    marked.insert(at + w.size(), std::string{kColor, '0'});
    marked.insert(at, std::string{kColor, '6'});
    return marked;
  }
  return std::nullopt;
}

std::vector<std::string> ActionLines(const std::vector<std::string>& cfg, std::string_view typed,
                                     std::string_view handle) {
  std::vector<std::string> out;
  const size_t blank = typed.find(' ');
  if (blank == std::string_view::npos) return out;
  const std::string keyword = ToUpperAscii(typed.substr(0, blank));
  std::string target(typed.substr(blank + 1));
  if (keyword.empty() || target.empty()) return out;
  target[0] = static_cast<char>(ToUpperAscii(target.substr(0, 1))[0]);
  for (const std::string& line : cfg) {
    const size_t b = line.find(' ');
    const std::string word = ToUpperAscii(line.substr(0, b));
    if (word.empty() || word != keyword) continue;
    std::string tpl = b == std::string::npos ? "" : line.substr(b + 1);
    // Both places are found in the template itself, so a target holding
    // "%u" is never taken for one; the later is replaced first.
    const size_t s_at = tpl.find("%s");
    const size_t u_at = tpl.find("%u");
    // In "%u waves at %s (%u)" the places are 0 and 12; filling 12 first keeps 0 valid.
    if (s_at != std::string::npos && (u_at == std::string::npos || s_at > u_at)) {
      tpl.replace(s_at, 2, target);
      if (u_at != std::string::npos) tpl.replace(u_at, 2, handle);
    } else if (u_at != std::string::npos) {
      tpl.replace(u_at, 2, handle);
      if (s_at != std::string::npos) tpl.replace(s_at, 2, target);
    }
    out.push_back(std::string{kColor, 'U'} + tpl);
  }
  return out;
}

std::vector<std::string> ActionKeywords(const std::vector<std::string>& cfg) {
  std::vector<std::string> out;
  for (const std::string& line : cfg) {
    std::string w = line.substr(0, line.find(' '));
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

}  // namespace quorim::aux
