// Composing a text: the line editor over the editors' line buffer, the
// edit of the message buffer file that posting and mail go through, and
// quoting the entry being answered.
#pragma once

#include <string>

#include "node/caller_session.h"

namespace quorim::node {

// How the line editor ended.
enum class EditorEnd {
  kSaved,        // /S: the lines are kept
  kAborted,      // /A: textLineCount is 0
  kCarrierLost,  // the caller went: the lines are as they were
};

// The line editor on ctx.textLines 1..textLineCount: lines typed in word
// wrap mode are appended (200 at most), and the commands ?, /L, /S, /A, /N
// and /C (find and replace once) act on them.
EditorEnd RunLineEditor(CallerSession& s);

// Edits the message buffer file and returns "S" when it now holds the text
// to save, "A" when nothing is to be saved (aborted, emptied, the caller
// gone, or a buffer too large to edit whole, which is left untouched).
// Callers with the "O" flag letter get a copy of each saved text in
// dataDir/OUT<user>.BOX.
std::string EditMessage(CallerSession& s, const std::string& title);

// Lets the caller pick up to 15 lines of the current entry (ctx.header),
// five to a page, and rewrites the buffer file as headLine, a blank line,
// the quotes, an empty line. A lost carrier leaves the buffer holding the
// entry's text.
void QuoteMessage(CallerSession& s, const std::string& headLine);

// One line of an entry as a quoting page shows it: colour codes kept, other
// control characters dropped, cut after 77 visible characters.
std::string CleanQuoteLine(const std::string& line);

}  // namespace quorim::node
