// The message buffer: one file per channel, B<channel>.TMP in the node's
// home directory, through which every composed, quoted, forwarded or
// extracted text passes (CR LF lines), and the editors' line buffer
// (ctx.textLines / ctx.textLineCount) it is loaded into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/context/channel_context.h"
#include "common/records/message_header.h"
#include "platform/files.h"

namespace quorim::node {

struct CallerSession;

// The editors' limits.
inline constexpr int kMaxEditorLines = 200;
inline constexpr size_t kMaxEditorLineLength = 1024;
inline constexpr int64_t kMaxLoadableText = 20000;

// homeDir (or mainDir when unset) + "B<channel>.TMP".
std::string MessageBufferPath(const ChannelContext& ctx);

// Appends line + CR LF to the buffer file.
IoStatus AppendBufferLine(const ChannelContext& ctx, std::string_view line);

// Empties the buffer file and the line buffer; the word-wrap carry goes.
void ClearMessageBuffer(ChannelContext& ctx);

// Splits text into editor lines after the lines already in `lines`: CR
// ends a line, LF and BEL are dropped, a line reaching 1024 characters is
// cut there, and no more than 200 lines are kept. Returns false when
// something had to be left out (a line past the 200th).
bool AppendTextLines(std::string_view text, std::vector<std::string>& lines);

// What loading a file into the line buffer did.
enum class LoadResult {
  kWhole,     // every line of the file is in the buffer
  kTooLarge,  // 20000 bytes or more: nothing was loaded
  kCut,       // more than 200 lines: the first 200 were loaded
};

// Loads path into ctx.textLines (1-based: textLines[0] is unused) after
// the textLineCount lines already there; a missing file loads nothing. An
// empty result is one empty line, so an editor always has a line.
LoadResult LoadFileIntoBuffer(ChannelContext& ctx, const std::string& path);

// The current entry's text (ctx.header in ctx.baseName): bodyLength bytes
// from bodyOffset of <base>.BIN. Empty when the entry has no text.
IoStatus ReadEntryText(const ChannelContext& ctx, const MessageHeader& header, std::string& out);

// Writes the current entry's text to path, which is always overwritten
// (the reader's quoting, moving and printing use the buffer file). No text
// (bodyOffset 0): nothing, and false.
bool ExtractMessageTo(const ChannelContext& ctx, const std::string& path);

// Asks for a file ("Extract To: ") and writes the current entry's text to
// it after a From/Title/Date block; an existing file is overwritten or
// appended to as the caller chooses. Only the sysop at the local console
// may: the path is anything the person typing names.
void ExtractMessageAsk(CallerSession& s);

}  // namespace quorim::node
