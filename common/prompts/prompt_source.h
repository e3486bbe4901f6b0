// The source form of a prompt-string file (DEFAULT.S and one per language),
// a text file the sysop edits:
//   line 1            the language title
//   '...              a comment
//   ~n [description]  starts prompt block n (read as a number); block 0 and
//                     the lines before the first block are dropped
//   anything else     a text line of the current block: every double quote
//                     is removed; a line ending in "<" loses the "<" and is
//                     joined to the next, any other line ends with CR (13)
// Lines end in CR LF, LF or CR; a final Ctrl-Z is the DOS end-of-file mark.
// The prompts are numbered by their position, not by the number written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorim::prompts {

struct SourceDiagnostic {
  int line = 0;        // 1-based source line
  bool error = false;  // errors stop a compile; warnings are only shown
  std::string message;
};

struct PromptSource {
  std::string title;
  std::vector<std::string> prompts;  // one per kept block, in source order
  std::vector<int> block_numbers;    // the number written on each block's "~" line
  std::vector<int> block_lines;      // the source line of each block's "~" line
  std::vector<SourceDiagnostic> diagnostics;
  int line_count = 0;

  bool ok() const;
};

// Parses source bytes (CP437, kept as they are). Never touches the disk.
// Errors: a NUL byte in a text line (it would renumber every later prompt),
// a source with no prompt block at all. Warnings: a block header without a
// number ("~abc": dropped like block 0), a block whose number is not its
// position, a prompt longer than ShowPrompt takes, prompts past the last
// one a reader keeps.
PromptSource ParsePromptSource(std::string_view bytes);

// Writes the source form of a title and prompts, CR LF lines, blocks
// numbered 1, 2, 3 ... so that ParsePromptSource gives the same prompts
// back. A line of text that would read as a comment, a block start or a
// join gets a double quote to keep it text. Fails (false, *error set) for
// what the form cannot hold: a double quote, NUL or LF in a prompt, a CR or
// LF in the title.
bool WritePromptSource(std::string_view title,
                       const std::vector<std::string>& prompts,
                       std::string* out, std::string* error);

// The leading number of a text, as BASIC's VAL reads it: blanks skipped, an
// optional sign, digits; 0 when there are none. Saturates instead of
// overflowing.
long LeadingNumber(std::string_view text);

}  // namespace quorim::prompts
