// Showing one entry of the current base (its header block and text), the
// base's one-line caption, and who may see an entry at all.
#pragma once

#include <string>
#include <string_view>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"

namespace quorim::node {

// Whether the caller may see entry h of the current base. In a private
// base an entry addressed to a user is shown only to that user and its
// sender at this system, and to callers at level 250 and up.
bool MayReadEntry(const ChannelContext& ctx, const MessageHeader& h);

// One stored text line as a caller sees it, or nothing (false) for a
// hidden line. A line starting with byte 4 is a control line: hidden,
// except byte 4 + "0" lines, which the sysop sees without those two bytes.
// A line ending in byte 4 + "0" shows empty. Text is filtered down to
// colour codes and SGR colour sequences (entries come from other systems),
// and the first occurrence of searchText (upper case, "" = none) is wrapped
// in colour 6 and the colour that stood before it.
bool PrepareTextLine(std::string_view line, bool sysop, const std::string& searchText,
                     std::string& out);

// The caption: [number] base title, with the network mark when the base
// has a non-empty <base>.NET.
void ShowDatabaseHeader(CallerSession& s, const DatabaseSelection& sel, const std::string& text);

// Whether the caller gets the full-screen layout: a fixed header block, a
// framed text window and a prompt line (ANSI enhanced and up).
bool FullScreenReader(const ChannelContext& ctx);

// The header block of ctx.header, entry `number` of the current base. full
// also shows the recipient line always and the received mark. Returns the
// row the text window starts at (8, 9 with a recipient line, 11 with a file
// line); the full-screen layout frames the window below it.
int ShowMessageHeader(CallerSession& s, const DatabaseSelection& sel, int64_t number, bool full);

// The text of ctx.header, line by line, until the caller aborts. In the
// full-screen layout it pages inside the window from headerRows down.
// Returns false when the caller aborted.
bool ShowMessageText(CallerSession& s, const std::string& searchText, int headerRows = 8);

// The full-screen layout's prompt line (row screenRows - 1): moving there,
// and blanking it.
void MoveToPromptLine(CallerSession& s);
void ClearPromptLine(CallerSession& s);
// Erases the text window, rows headerRows .. screenRows - 3, and leaves the
// cursor at its top.
void ClearMessageTextArea(CallerSession& s, int headerRows);

// Whether the text of ctx.header holds keyword (upper case) in any case.
bool SearchMessageText(const ChannelContext& ctx, const std::string& keyword);

}  // namespace quorim::node
