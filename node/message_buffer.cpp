/*
 * Moves message text between the channel's buffer file, the editors' line buffer and files named
 * by path. Text is composed by appending lines to the buffer file, and LoadFileIntoBuffer brings a
 * file into ctx.textLines through AppendTextLines. ReadEntryText fetches the body of a stored
 * entry, and both extraction functions build on it. The line buffer counts from 1, so code that
 * resizes it has to keep the unused slot 0.
 */
#include "node/message_buffer.h"

#include <algorithm>
#include <cerrno>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/key_input.h"
#include "common/terminal/line_input.h"
#include "node/caller_session.h"

namespace quorim::node {

namespace {

// The most text one entry's extraction reads; entries are far smaller.
constexpr int32_t kMaxEntryText = 1 << 20;

}  // namespace

std::string MessageBufferPath(const ChannelContext& ctx) {
  const std::string& home = ctx.homeDir.empty() ? ctx.mainDir : ctx.homeDir;
  // No separator is added, so the directory must already end in one.
  return home + "B" + FormatInteger(ctx.channel) + ".TMP";
}

IoStatus AppendBufferLine(const ChannelContext& ctx, std::string_view line) {
  const std::string path = MessageBufferPath(ctx);
  std::string bytes(line);
  bytes += "\r\n";
  if (!AppendToFile(path, bytes)) return IoStatus::Fail(EIO, "cannot append to", path);
  return IoStatus::Ok();
}

void ClearMessageBuffer(ChannelContext& ctx) {
  ctx.wrapCarry.clear();
  (void)RewriteFile(MessageBufferPath(ctx), "");
  // Slot 0 and one empty line, so textLines[1] exists even though the count is 0.
  ctx.textLines.assign(2, "");
  ctx.textLineCount = 0;
}

bool AppendTextLines(std::string_view text, std::vector<std::string>& lines) {
  const size_t limit = kMaxEditorLines;
  bool whole = true;
  std::string line;
  bool pending = false;  // text collected since the last line end
  auto push = [&] {
    if (lines.size() < limit) {
      lines.push_back(line);
    } else {
      // A line beyond the limit is dropped while the loop runs on; the flag is what tells the
      // caller that text is missing.
      whole = false;
    }
    line.clear();
    pending = false;
  };
  for (char c : text) {
    if (c == '\r') {
      push();
    } else if (c == '\n' || c == '\a') {
      continue;
    } else {
      line += c;
      pending = true;
      // 1500 characters become lines of 1024 and 476.
      if (line.size() >= kMaxEditorLineLength) push();
    }
  }
  if (pending) push();
  return whole;
}

LoadResult LoadFileIntoBuffer(ChannelContext& ctx, const std::string& path) {
  if (ctx.textLines.empty()) ctx.textLines.assign(1, "");
  // Discards slots beyond the counted lines, so the loaded text follows the last counted line
  // directly.
  ctx.textLines.resize(static_cast<size_t>(ctx.textLineCount) + 1);
  LoadResult result = LoadResult::kWhole;
  const int64_t size = GetFileSize(path);
  if (size >= kMaxLoadableText) {
    result = LoadResult::kTooLarge;
  } else if (size > 0) {
    std::string bytes;
    if (ReadFile(path, bytes)) {
      // Copied without slot 0, so the limit of 200 covers the lines already there as well as the
      // new ones: with 150 present, 50 more fit.
      std::vector<std::string> lines(ctx.textLines.begin() + 1, ctx.textLines.end());
      if (!AppendTextLines(bytes, lines)) result = LoadResult::kCut;
      ctx.textLines.resize(1);
      ctx.textLines.insert(ctx.textLines.end(), lines.begin(), lines.end());
      ctx.textLineCount = static_cast<int16_t>(lines.size());
    }
  }
  // Applies after a refused load too: with no earlier lines, kTooLarge still leaves one empty
  // line.
  if (ctx.textLineCount == 0) {
    ctx.textLines.assign(2, "");
    ctx.textLineCount = 1;
  }
  return result;
}

IoStatus ReadEntryText(const ChannelContext& ctx, const MessageHeader& header, std::string& out) {
  out.clear();
  if (header.bodyOffset <= 0 || header.bodyLength <= 0) return IoStatus::Ok();
  File f;
  if (IoStatus s = OpenBaseBodies(ctx.databaseDir, ctx.baseName, f); !s) return s;
  // Limited before the resize, so a huge length in a header cannot make the buffer larger than
  // 1048576 bytes.
  const int32_t length = std::min(header.bodyLength, kMaxEntryText);
  out.resize(static_cast<size_t>(length));
  size_t got = 0;
  // bodyOffset counts from 1 and the file position from 0, which is why 0 can mean that there is
  // no text.
  IoStatus s = ReadAt(f.fd(), header.bodyOffset - 1,
                      std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()), got,
                      ctx.baseName + ".BIN");
  // Shrinks the text to the bytes really read, so a short read leaves no padding of zero bytes at
  // the end.
  out.resize(got);
  return s;
}

// An entry with an offset but length 0 still succeeds and leaves path as an empty file. When
// reading the entry fails, path is not touched.
bool ExtractMessageTo(const ChannelContext& ctx, const std::string& path) {
  if (ctx.header.bodyOffset <= 0) return false;
  std::string text;
  if (!ReadEntryText(ctx, ctx.header, text)) return false;
  return static_cast<bool>(RewriteFile(path, text));
}

void ExtractMessageAsk(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  // The path is whatever the person at the keyboard types: only the sysop
  // on the local console may name one.
  if (ctx.currentUser.securityLevel < 255 || ctx.localMode != 1) return;
  if (ctx.header.bodyOffset <= 0) return;
  s.out.PrintNewLine();
  std::string mode = "64";
  const std::string path(Trim(InputLine(s.keys, mode, "Extract To: ")));
  if (!s.keys.CheckCarrier() || path.empty() || GetFileSize(path) < 0) return;
  // The answer used when the size is 0, as there is nothing to lose and no question is asked.
  std::string choice = "O";
  if (GetFileSize(path) > 0) {
    choice = s.keys.InputHotkey("OAQ", "File Exists: O)verwrite A)ppend Q)uit:");
    if (choice.empty() || choice == "Q") return;
  }
  const MessageHeader& h = ctx.header;
  std::string network;
  // The number from the header is checked against both the count and the vector before it is used
  // as an index. Out of range, the name stays empty and the outer TrimRight removes the blank
  // before it.
  if (h.fromNetwork >= 0 && h.fromNetwork <= ctx.networkCount &&
      static_cast<size_t>(h.fromNetwork) < ctx.networkNames.size()) {
    network = ctx.networkNames[static_cast<size_t>(h.fromNetwork)];
  }
  std::string block = std::string(TrimRight("From:  " + std::string(TrimRight(h.fromName)) + " #" +
                                            FormatInteger(h.fromUser) + " @" +
                                            std::string(TrimRight(h.fromAddress)) + " " + network)) +
                      "\r\n";
  block += std::string(TrimRight("Title: " + std::string(TrimRight(h.title)))) + "\r\n";
  block += std::string(TrimRight("Date:  " + std::string(Trim(h.dateText)))) + "\r\n\r\n";
  std::string text;
  // The text is read before the target is opened, so a failed read leaves an existing file as it
  // was.
  if (!ReadEntryText(ctx, h, text)) return;
  if (choice == "O") {
    (void)RewriteFile(path, block + text);
  } else {
    (void)AppendToFile(path, block + text);
  }
}

}  // namespace quorim::node
