/*
 * Converts between the bytes of a prompt source and a list of prompts. The parser splits the bytes
 * into views on the caller's buffer, takes the first line as the title, then gathers text for one
 * current block until the next "~" line or the end of input closes it. Problems are collected as
 * diagnostics while parsing goes on, and ok() is false once one of them is an error. The writer is
 * the inverse and relies on two parser details: double quotes vanish, and "<" counts only as the
 * very last byte of a line.
 */
#include "common/prompts/prompt_source.h"

#include <climits>

#include "common/terminal/prompt_file.h"

namespace quorim::prompts {

bool PromptSource::ok() const {
  for (const SourceDiagnostic& d : diagnostics) {
    if (d.error) return false;
  }
  return true;
}

long LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tests before multiplying, so value * 10 + digit cannot overflow. With a 64-bit long,
    // 922337203685477580 followed by 7 still fits exactly, while a following 8 lowers the bound to
    // 922337203685477579 and saturates.
    if (value > (LONG_MAX - digit) / 10) {
      value = LONG_MAX;
      break;
    }
    value = value * 10 + digit;
  }
  // Saturation stops at LONG_MAX, so the lowest result is -LONG_MAX and the negation cannot
  // overflow.
  return negative ? -value : value;
}

namespace {

// Splits bytes into lines at CR LF, LF or a lone CR. A Ctrl-Z as the very
// last byte is dropped; a missing final line end is accepted.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    // CR LF is one line end; without the skip its LF would add an empty line, which inside a block
    // becomes an extra CR.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a rest without a line end is added here: "A\r\n" gives one line, not a second empty one.
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// Whether text starts as a number does: blanks, an optional sign, a digit.
bool StartsWithNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// A source line as a diagnostic quotes it: at most 20 characters, control
// bytes as ".".
std::string Shown(std::string_view line) {
  std::string out;
  // The cast keeps CP437 bytes above 127 from comparing as negative where char is signed, which
  // would show them as dots.
  for (char c : line.substr(0, 20)) out += static_cast<unsigned char>(c) < 32 ? '.' : c;
  return "\"" + out + (line.size() > 20 ? "...\"" : "\"");
}

}  // namespace

PromptSource ParsePromptSource(std::string_view bytes) {
  PromptSource src;
  std::vector<std::string_view> lines = SplitLines(bytes);
  src.line_count = static_cast<int>(lines.size());
  // The default title is for empty input only; an empty first line gives an empty title.
  src.title = lines.empty() ? "English (Default)" : std::string(lines[0]);

  long block = 0;  // 0: text is dropped
  int block_line = 0;
  std::string text;
  // Stores the current block in the three parallel vectors, which must grow together. Does nothing
  // for block 0, so it can run before the first header and after a dropped block.
  auto close_block = [&]() {
    if (block == 0) return;
    if (text.size() > kMaxPromptLength) {
      src.diagnostics.push_back(
          {block_line, false,
           "prompt " + std::to_string(src.prompts.size() + 1) + " is longer than " +
               std::to_string(kMaxPromptLength) + " characters; the rest is never shown"});
    }
    src.prompts.push_back(std::move(text));
    src.block_numbers.push_back(static_cast<int>(block > INT_MAX ? INT_MAX
                                                 : block < INT_MIN ? INT_MIN
                                                                   : block));
    src.block_lines.push_back(block_line);
  };

  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    int line_no = static_cast<int>(i) + 1;
    if (!line.empty() && line[0] == '\'') continue;
    if (!line.empty() && line[0] == '~') {
      // Must come before position is computed below, since that counts the prompts already stored.
      // For "~1" then "~3", one prompt is stored here, so "~3" has position 2 and gets a warning.
      close_block();
      // close_block may have moved text away, which leaves its value unspecified.
      text.clear();
      block = LeadingNumber(line.substr(1));
      block_line = line_no;
      if (!StartsWithNumber(line.substr(1))) {
        src.diagnostics.push_back(
            {line_no, false,
             "block header " + Shown(line) + " has no number; its text is dropped"});
      }
      if (block != 0) {
        long position = static_cast<long>(src.prompts.size()) + 1;
        if (block != position) {
          src.diagnostics.push_back(
              {line_no, false,
               "block ~" + std::to_string(block) + " is prompt " + std::to_string(position) +
                   " by its position"});
        }
        // Equality instead of "greater than" gives this warning once, at the first prompt over the
        // limit.
        if (position == kMaxPrompts + 1) {
          src.diagnostics.push_back(
              {line_no, false,
               "prompts after " + std::to_string(kMaxPrompts) + " are never shown"});
        }
      }
      continue;
    }
    if (line.find('\0') != std::string_view::npos) {
      src.diagnostics.push_back({line_no, true, "NUL byte in prompt text"});
    }
    // Looked at before the quotes are removed: a line a<" ends in a quote, so its "<" stays as
    // text and the line still ends with CR.
    bool joined = !line.empty() && line.back() == '<';
    if (joined) line.remove_suffix(1);
    if (block == 0) continue;
    for (char c : line) {
      if (c != '"') text += c;
    }
    if (!joined) text += '\r';
  }
  close_block();
  if (src.prompts.empty()) {
    // A prompt file without prompts stops every node that loads it.
    src.diagnostics.push_back(
        {lines.empty() ? 1 : static_cast<int>(lines.size()), true,
         "no prompt blocks (a line \"~1\" starts the first); nothing to compile"});
  }
  return src;
}

// Sets *out only on success; a refusal leaves it as it was.
bool WritePromptSource(std::string_view title,
                       const std::vector<std::string>& prompts,
                       std::string* out, std::string* error) {
  if (title.find_first_of("\r\n") != std::string_view::npos) {
    *error = "the title holds a line end";
    return false;
  }
  std::string s(title);
  s += "\r\n";
  for (size_t k = 0; k < prompts.size(); ++k) {
    const std::string& p = prompts[k];
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    if (p.find_first_of(std::string_view("\"\n\0", 3)) != std::string::npos) {
      *error = "prompt " + std::to_string(k + 1) + " holds a double quote, LF or NUL";
      return false;
    }
    s += "~" + std::to_string(k + 1) + "\r\n";
    size_t start = 0;
    // Writes one source line for each CR-ended piece: "A\rB" becomes the lines A and B<. An empty
    // prompt skips the loop and is a header alone.
    while (start < p.size()) {
      size_t cr = p.find('\r', start);
      bool has_cr = cr != std::string::npos;
      std::string line = p.substr(start, has_cr ? cr - start : std::string::npos);
      // Keep text that would read as a comment or a block start, and a real
      // "<" at the end of a line, by a quote the parser removes.
      if (!line.empty() && (line[0] == '\'' || line[0] == '~')) line.insert(0, "\"");
      if (has_cr) {
        if (!line.empty() && line.back() == '<') line += '"';
      } else {
        // A piece that already ends in "<" needs no quote here: "join<" is written as join<< and
        // the parser removes just the last one.
        line += '<';
      }
      s += line + "\r\n";
      if (!has_cr) break;
      start = cr + 1;
    }
  }
  *out = std::move(s);
  return true;
}

}  // namespace quorim::prompts
