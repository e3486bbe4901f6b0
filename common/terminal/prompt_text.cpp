/*
 * Keeps the decoded prompts and turns the text of one into lines with its macros filled in.
 * ExpandPrompt splits first and fills each line after, while PlainPromptLine fills the whole text
 * and then cuts it down to one line. Both work through an Expander that lives for one call, so a
 * one-shot macro used in an early line stays used in the later ones. The caller's PromptMacros is
 * shared by reference, and its argument is emptied on use.
 */
#include "common/terminal/prompt_text.h"

#include <array>
#include <cctype>

#include "common/terminal/color_codes.h"
#include "common/terminal/prompt_file.h"

namespace quorim {

// The truncated flag is not looked at, so a cut-off file still loads, its partial last prompt
// included.
bool PromptStore::Load(std::string_view file_bytes) {
  PromptFileContents c;
  std::string error;
  if (!DecodePromptFile(file_bytes, &c, &error)) return false;
  title_ = std::move(c.title);
  prompts_ = std::move(c.prompts);
  return true;
}

std::string_view PromptStore::Text(int n) const {
  if (n < 1 || n > Count()) return {};
  std::string_view t = prompts_[static_cast<size_t>(n - 1)];
  return t.substr(0, kMaxPromptLength);
}

namespace {

// The values index Expander::used, so a new macro needs a larger array there as well as a row in
// kMacros.
enum Macro { kArg, kHandle, kTopic, kSubtopic, kFTopic, kFSubtopic, kFb, kTl, kP, kB, kH, kL };

struct MacroName {
  std::string_view name;
  Macro macro;
  bool one_shot;
  bool sysop_value;  // allowed in "@" and "!" lines
};

// Longest first, so "%handle" is not read as "%h" and "%subtopic" not as "%s".
constexpr std::array<MacroName, 12> kMacros = {{
    {"%fsubtopic", kFSubtopic, true, true},
    {"%subtopic", kSubtopic, true, true},
    {"%handle", kHandle, true, false},
    {"%ftopic", kFTopic, true, true},
    {"%topic", kTopic, true, true},
    {"%fb", kFb, true, true},
    {"%tl", kTl, true, true},
    {"%s", kArg, true, false},
    {"%p", kP, false, false},
    {"%b", kB, false, false},
    {"%h", kH, false, false},
    {"%l", kL, false, false},
}};

std::string Clean(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  }
  return out;
}

std::string Trim(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && v[b] == ' ') ++b;
  while (e > b && v[e - 1] == ' ') --e;
  return std::string(v.substr(b, e - b));
}

// Cuts or pads to a fixed width so that columns line up: Topic gets 19 blanks after it.
std::string Fixed24(std::string_view v) {
  std::string s(v.substr(0, 24));
  s.resize(24, ' ');
  return s;
}

struct Expander {
  PromptMacros& m;
  std::array<bool, 12> used{};

  // The value of a macro, or nothing when it does not apply here.
  bool Value(const MacroName& mn, bool sysop_only, std::string* out) {
    // Each refusal returns before used is set, so a macro turned down in an "@" line can still be
    // filled in a later text line.
    if (sysop_only && !mn.sysop_value) return false;
    if (mn.one_shot && used[mn.macro]) return false;
    switch (mn.macro) {
      case kArg:
        if (m.argument.empty()) return false;
        *out = m.argument;
        m.argument.clear();
        break;
      case kHandle: *out = Trim(m.handle); break;
      case kTopic: *out = m.topic; break;
      case kSubtopic: *out = m.subtopic; break;
      case kFTopic: *out = Fixed24(m.topic); break;
      case kFSubtopic: *out = Fixed24(m.subtopic); break;
      case kFb:
        *out = m.function_block;
        for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
      case kTl: *out = m.time_left ? std::to_string(m.time_left()) : "0"; break;
      case kP: *out = m.prompt_color; break;
      case kB: *out = m.base_color; break;
      case kH: *out = m.highlight_color; break;
      case kL: *out = m.line_color; break;
    }
    used[mn.macro] = true;
    *out = Clean(*out);
    return true;
  }

  // colors: whether %p %b %h %l apply (not in the plain line of a
  // graphical replacement file).
  std::string Fill(std::string_view line, bool sysop_only, bool colors) {
    std::string out;
    // The loop has no step of its own: i moves by the length of a filled macro's name, or by one
    // copied character.
    for (size_t i = 0; i < line.size();) {
      bool done = false;
      if (line[i] == '%') {
        for (const MacroName& mn : kMacros) {
          // The colour macros are the four rows with one_shot false, so that flag also serves to
          // tell them apart here.
          if (!colors && !mn.one_shot) continue;
          if (line.substr(i, mn.name.size()) != mn.name) continue;
          std::string value;
          // A refused name does not end the search, so a shorter one may still match: a second
          // %handle in a text line becomes the %h colour followed by "andle".
          if (!Value(mn, sysop_only, &value)) continue;
          // The value goes straight to the output and is not scanned again, so a macro name inside
          // it stays as plain text.
          out += value;
          i += mn.name.size();
          done = true;
          break;
        }
      }
      if (!done) out += line[i++];
    }
    return out;
  }
};

}  // namespace

std::vector<PromptLine> ExpandPrompt(std::string_view text, PromptMacros& macros) {
  Expander ex{macros};
  std::vector<PromptLine> lines;
  size_t start = 0;
  while (true) {
    size_t cr = text.find('\r', start);
    bool has_cr = cr != std::string_view::npos;
    std::string_view raw = text.substr(start, has_cr ? cr - start : std::string_view::npos);
    PromptLine line;
    line.line_end = has_cr;
    if (!raw.empty() && raw[0] == '@') {
      line.kind = PromptLineKind::kShowFile;
      line.text = ex.Fill(raw.substr(1), true, false);
    } else if (!raw.empty() && raw[0] == '!') {
      line.kind = PromptLineKind::kRunScript;
      line.text = ex.Fill(raw.substr(1), true, false);
    } else {
      line.text = ex.Fill(raw, false, true);
    }
    lines.push_back(std::move(line));
    if (!has_cr) break;
    start = cr + 1;
  }
  return lines;
}

std::string PlainPromptLine(std::string_view text, PromptMacros& macros) {
  Expander ex{macros};
  // With colours off, %p and its kind stay in the text, and the loop below removes them: "%pName:"
  // becomes "Name:" and then "Name".
  std::string s = ex.Fill(text, false, false);
  s = Trim(s);
  size_t b = 0;
  while (b < s.size() && s[b] == '\r') ++b;
  s.erase(0, b);
  size_t cr = s.find('\r');
  if (cr != std::string::npos) s.resize(cr);
  s = Trim(s);
  std::string plain;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kColorCodeLead || s[i] == '%') {
      // Together with the loop's own step this skips two characters; a marker at the very end just
      // ends the loop.
      ++i;
      continue;
    }
    plain += s[i];
  }
  // The order matters: "dot.:" loses both characters, while "dot:." loses its full stop and keeps
  // the colon.
  if (!plain.empty() && plain.back() == ':') plain.pop_back();
  if (!plain.empty() && plain.back() == '.') plain.pop_back();
  return plain;
}

}  // namespace quorim
