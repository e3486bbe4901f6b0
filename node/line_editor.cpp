/*
 * Handles the writing of a caller's message: an interactive line editor, the load and save of the
 * message buffer file around it, and a picker that turns lines of an existing entry into quotes.
 * The parts share the line buffer in the channel context, whose text starts at index 1, and the
 * buffer file on disk. QuoteMessage leaves its picks in the file that EditMessage loads, so
 * quoting has to come before editing. How RunLineEditor ends then decides whether EditMessage
 * rewrites that file or deletes it.
 */
#include "node/line_editor.h"

#include <vector>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/color_codes.h"
#include "common/terminal/line_input.h"
#include "node/message_buffer.h"

namespace quorim::node {

namespace {

constexpr int kMaxQuotes = 15;
constexpr int kQuotePageLines = 5;
constexpr int kQuotePageRow = 18;

// Upper-casing ASCII changes no lengths, so a position found in the upper-case copy also fits the
// original line. The first match ends the search, and later matches, even in the same line, stay
// as they are.
void ReplaceFirst(ChannelContext& ctx, const std::string& find, const std::string& with) {
  const std::string needle = ToUpperAscii(find);
  for (int n = 1; n <= ctx.textLineCount; ++n) {
    std::string& line = ctx.textLines[static_cast<size_t>(n)];
    const size_t at = ToUpperAscii(line).find(needle);
    if (at == std::string::npos) continue;
    line.replace(at, needle.size(), with);
    return;
  }
}

std::string JoinLines(const ChannelContext& ctx) {
  std::string text;
  for (int n = 1; n <= ctx.textLineCount; ++n) {
    text += ctx.textLines[static_cast<size_t>(n)];
    text += "\r\n";
  }
  return text;
}

}  // namespace

EditorEnd RunLineEditor(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  // Lines are indexed directly up to textLineCount, so the buffer needs one slot more than that,
  // for the unused index 0.
  if (ctx.textLines.size() < static_cast<size_t>(ctx.textLineCount) + 1) {
    ctx.textLines.resize(static_cast<size_t>(ctx.textLineCount) + 1);
  }
  s.out.ShowPrompt(31);
  while (true) {
    std::string mode = "W";
    const std::string input = InputLine(s.keys, mode, "");
    // Tested before the input is looked at, so a line cut off by a lost carrier is neither stored
    // nor run as a command.
    if (!s.keys.CheckCarrier()) return EditorEnd::kCarrierLost;
    const std::string command = ToUpperAscii(input);
    if (command == "?") {
      s.out.ShowTextFile(ctx.textDir + "edithlp.txt");
    } else if (command == "/L") {
      // A flag left over from earlier output would otherwise stop the listing before its first
      // line.
      ctx.abortFlag = 0;
      for (int n = 1; n <= ctx.textLineCount && ctx.abortFlag == 0; ++n) {
        s.out.PrintLine(ctx.textLines[static_cast<size_t>(n)]);
      }
    } else if (command == "/S") {
      return EditorEnd::kSaved;
    } else if (command == "/A") {
      // Setting the count to 0 is enough to discard the text, as the strings beyond it are not
      // read.
      ctx.textLineCount = 0;
      return EditorEnd::kAborted;
    } else if (command == "/N") {
      ctx.textLineCount = 0;
      ctx.textLines.assign(1, "");
      s.out.ShowPrompt(32);
    } else if (command == "/C") {
      s.out.ShowPrompt(33);
      std::string m1;
      const std::string find = InputLine(s.keys, m1, "");
      // An empty search text would match at the start of the first line, so it cancels the
      // command. On a lost carrier, the check at the top of the loop ends the editor.
      if (find.empty() || !s.keys.CheckCarrier()) continue;
      s.out.ShowPrompt(34);
      std::string m2;
      const std::string with = InputLine(s.keys, m2, "");
      // An empty replacement cancels as well, so /C cannot be used to delete a word.
      if (with.empty() || !s.keys.CheckCarrier()) continue;
      ReplaceFirst(ctx, find, with);
    } else if (ctx.textLineCount < kMaxEditorLines) {
      // Commands count only as a whole line, so "/s please" ends up here as text. The input is
      // stored as typed, not in its upper-case form.
      ++ctx.textLineCount;
      ctx.textLines.resize(static_cast<size_t>(ctx.textLineCount) + 1);
      ctx.textLines[static_cast<size_t>(ctx.textLineCount)] = input;
    } else {
      // The refused line is dropped. Commands are tested before the limit, so a full buffer can
      // still be listed, changed and saved.
      s.out.ShowPrompt(36);
      s.out.PrintText("\a");
    }
  }
}

std::string EditMessage(CallerSession& s, const std::string& title) {
  ChannelContext& ctx = s.ctx;
  const std::string path = MessageBufferPath(ctx);
  ctx.textLines.assign(1, "");
  ctx.textLineCount = 0;
  // A buffer the editor cannot hold whole is never written back cut short.
  if (LoadFileIntoBuffer(ctx, path) != LoadResult::kWhole) {
    s.out.ShowPrompt(35);
    ctx.textLines.assign(2, "");
    ctx.textLineCount = 0;
    return "A";
  }
  // The full-screen editor is not built yet: every caller gets this one.
  const EditorEnd end = RunLineEditor(s);
  // Stays "A" unless the file has really been rewritten, so a failed write is not reported as a
  // saved text.
  std::string status = "A";
  // A caller who drops the line never sent /S: nothing typed so far may
  // go out as a message.
  if (end == EditorEnd::kSaved && ctx.textLineCount > 0) {
    const std::string text = JoinLines(ctx);
    if (RewriteFile(path, text)) {
      status = "S";
      // The copy is made only after the buffer file is written, and a failed append does not
      // change the result.
      if (ctx.currentUser.flagLetters.find('O') != std::string::npos) {
        (void)AppendToFile(ctx.dataDir + "OUT" + FormatInteger(ctx.userNumber) + ".BOX",
                           "Title: " + title + "\r\n" + text + "----\r\n");
      }
    }
  } else {
    // Reached on abort, on a lost carrier and on saving without lines. Deleting the file keeps its
    // earlier contents from being taken for a new message.
    DeleteFileIfPresent(path);
  }
  ctx.textLines.assign(2, "");
  ctx.textLineCount = 0;
  if (ctx.emulation >= kEmulationAnsiEnhanced) s.out.ClearScreen();
  return status;
}

// The limit counts visible characters only: a colour code followed by 80 letters gives the code
// and 77 letters. Codes after the 77th visible character are not copied.
std::string CleanQuoteLine(const std::string& line) {
  std::string out;
  int visible = 0;
  for (size_t i = 0; i < line.size() && visible < 77; ++i) {
    // As signed values, bytes from 0x80 up could compare below a blank and be dropped as control
    // characters.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == static_cast<unsigned char>(kColorCodeLead)) {
      // A code whose character is a control character is no colour.
      if (i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= ' ') {
        out += line[i];
        out += line[i + 1];
        // Steps over the code's own character, which would otherwise be copied again and counted
        // as visible.
        ++i;
      }
      // A lead without a valid character is dropped alone. What follows it is judged on the next
      // pass, where a control character is dropped too.
      continue;
    }
    if (c < ' ') continue;
    out += static_cast<char>(c);
    ++visible;
  }
  return out;
}

void QuoteMessage(CallerSession& s, const std::string& headLine) {
  ChannelContext& ctx = s.ctx;
  const std::string path = MessageBufferPath(ctx);
  const std::string esc = ctx.escString;
  const std::string reset = MakeColorCode(0);
  std::vector<std::string> quotes;
  bool restart = true;
  // Each round extracts the entry again and starts with no quotes, so R discards the picks made so
  // far and returns to the first page.
  while (restart) {
    restart = false;
    quotes.clear();
    if (!ExtractMessageTo(ctx, path) || GetFileSize(path) <= 0) return;
    std::string text;
    if (!ReadFile(path, text)) return;
    // The lines a page may show: blank ones never appear.
    std::vector<std::string> lines;
    for (const std::string& raw : SplitLines(text)) {
      std::string clean = CleanQuoteLine(raw);
      // Colour codes are stripped for the test only, so a line of nothing but codes and blanks is
      // skipped while other lines keep their colours.
      if (!StripColorCodes(clean).empty() && !Trim(StripColorCodes(clean)).empty()) {
        lines.push_back(clean);
      }
    }
    s.out.ClearScreen();
    s.out.MoveCursor(1, 1);
    s.out.ShowPrompt(45);
    s.out.MoveCursor(17, 1);
    s.out.ShowPrompt(46);
    size_t next = 0;
    bool done = false;
    while (!done && !restart && next < lines.size()) {
      std::vector<std::string> page;
      while (page.size() < kQuotePageLines && next < lines.size()) page.push_back(lines[next++]);
      // Goes through the five rows even on a short page: with 7 lines, the second page prints two
      // and erases three left from the first.
      for (size_t r = 0; r < kQuotePageLines; ++r) {
        s.out.MoveCursor(kQuotePageRow + static_cast<int>(r), 1);
        if (r < page.size()) {
          s.out.PrintText(esc + "[K" + reset + "  " + page[r]);
        } else {
          s.out.PrintText(esc + "[K" + reset);
        }
      }
      for (size_t r = 0; r < page.size(); ++r) {
        const int row = kQuotePageRow + static_cast<int>(r);
        s.out.MoveCursor(row, 1);
        s.out.PrintText(">");
        const std::string key = s.keys.InputHotkey("ASNQR", "~");
        if (key.empty()) return;  // the buffer still holds the entry's text
        s.out.MoveCursor(row, 1);
        s.out.PrintText("  ");
        if (key == "A") {
          quotes.push_back(MakeColorCode(5) + ">" + reset + " " + page[r]);
          // Picks are listed from row 2 down, so the fifteenth lands on row 16, just above the
          // prompt on row 17.
          s.out.MoveCursor(static_cast<int>(quotes.size()) + 1, 1);
          s.out.PrintText(quotes.back());
          s.out.MoveCursor(row, 1);
          s.out.PrintText(esc + "[K");
        } else if (key == "N") {
          // The index next already points past this page, so the lines not yet asked about are
          // skipped. S has no branch and simply moves on to the next row.
          break;
        } else if (key == "R") {
          restart = true;
          break;
        } else if (key == "Q") {
          done = true;
          break;
        }
        if (quotes.size() >= kMaxQuotes) {
          done = true;
          break;
        }
      }
    }
  }
  std::string bytes;
  // Without a headline its blank line is left out too. Leaving with no picks still gets here, and
  // the extracted entry text is replaced.
  if (!headLine.empty()) bytes += headLine + "\r\n \r\n";
  for (const std::string& q : quotes) bytes += q + "\r\n";
  bytes += "\r\n";
  (void)RewriteFile(path, bytes);
  s.out.ClearScreen();
}

}  // namespace quorim::node
