#include "node/message_display.h"

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/color_codes.h"
#include "node/message_buffer.h"
#include "common/base/dates.h"

namespace quorim::node {

namespace {

constexpr char kControlLead = 4;

std::string Bright(const ChannelContext& ctx, int n) {
  return ctx.brightColors[static_cast<size_t>(n - 1)];
}

bool IsOwnSystem(const ChannelContext& ctx, const std::string& address) {
  return ParseLeadingInteger(Trim(address)) == ctx.systemId;
}

// Header fields come from other systems as much as texts do.
std::string Field(std::string_view text) { return FilterNetworkText(TrimRight(text)); }

std::string Party(const ChannelContext& ctx, const std::string& name, int32_t user,
                  const std::string& address, int network) {
  std::string text = ctx.boldOn + Field(name);
  if (user != 0) text += " #" + FormatInteger(user);
  text += " @" + Field(address) + " " + FormatNetworkName(network, ctx.networkNames) +
          ctx.baseColor;
  return text;
}

}  // namespace

bool MayReadEntry(const ChannelContext& ctx, const MessageHeader& h) {
  if (ctx.currentDatabase.privateArea == 0) return true;
  if (ctx.currentUser.securityLevel >= 250) return true;
  if (h.toUser == 0) return true;
  if (h.toUser == ctx.userNumber && IsOwnSystem(ctx, h.toAddress)) return true;
  if (h.fromUser == ctx.userNumber && IsOwnSystem(ctx, h.fromAddress)) return true;
  return false;
}

bool PrepareTextLine(std::string_view line, bool sysop, const std::string& searchText,
                     std::string& out) {
  out.clear();
  if (!line.empty() && line[0] == kControlLead) {
    if (!sysop || line.size() < 2 || line[1] != '0') return false;
    line.remove_prefix(2);
  }
  if (line.size() >= 2 && line[line.size() - 2] == kControlLead && line.back() == '0') {
    return true;
  }
  std::string text = FilterNetworkText(line);
  if (!searchText.empty()) {
    const size_t at = ToUpperAscii(text).find(searchText);
    if (at != std::string::npos) {
      std::string before = MakeColorCode(0);
      for (size_t i = 0; i + 1 < at; ++i) {
        if (text[i] == kColorCodeLead) before = text.substr(i, 2);
      }
      text = text.substr(0, at) + MakeColorCode(6) + text.substr(at, searchText.size()) + before +
             text.substr(at + searchText.size());
    }
  }
  out = std::move(text);
  return true;
}

void ShowDatabaseHeader(CallerSession& s, const DatabaseSelection& sel, const std::string& text) {
  ChannelContext& ctx = s.ctx;
  s.out.PrintText(ctx.baseColor + Bright(ctx, 3) + text + Bright(ctx, 1) + "[" + ctx.baseColor +
                  FormatInteger(sel.current) + Bright(ctx, 1) + "] ");
  const std::string net = ctx.databaseDir + "/" + ctx.baseName + ".NET";
  s.out.ShowPrompt(GetFileSize(net) > 0 ? 217 : 216);
  s.out.PrintText(ctx.baseColor + std::string(TrimRight(sel.title)) + Bright(ctx, 3));
}

bool FullScreenReader(const ChannelContext& ctx) {
  return ctx.emulation >= kEmulationAnsiEnhanced;
}

void MoveToPromptLine(CallerSession& s) { s.out.MoveCursor(s.ctx.screenRows - 1, 1); }

void ClearPromptLine(CallerSession& s) {
  MoveToPromptLine(s);
  s.out.PrintText(std::string(76, ' '));
  MoveToPromptLine(s);
}

void ClearMessageTextArea(CallerSession& s, int headerRows) {
  for (int row = headerRows; row <= s.ctx.screenRows - 3; ++row) {
    s.out.MoveCursor(row, 1);
    s.out.PrintText(s.ctx.escString + "[K");
  }
  s.out.MoveCursor(headerRows, 1);
}

int ShowMessageHeader(CallerSession& s, const DatabaseSelection& sel, int64_t number, bool full) {
  ChannelContext& ctx = s.ctx;
  const MessageHeader& h = ctx.header;
  int headerRows = 8;
  if (ctx.emulation > kEmulationAnsi) s.out.ClearScreen();
  s.out.PrintText(ctx.baseColor);
  s.out.PrintNewLine();
  const std::string position =
      FitLeft(FormatInteger(number) + "/" + FormatInteger(sel.entryCount), 13);
  if (full) {
    s.out.PrintLine(ctx.boldOn + position + std::string(TrimRight(sel.title)));
  } else {
    ShowDatabaseHeader(s, sel, position);
    s.out.PrintNewLine();
  }
  s.out.ShowPrompt(156);
  s.out.PrintText(ctx.boldOn + Field(h.title) + ctx.baseColor);
  if (h.markFlags & kReaderMarkFlag) s.out.PrintText(" (P)");
  s.out.PrintNewLine();
  s.out.ShowPrompt(157);
  const int64_t age = (GetUnixTime() - h.timestamp) / 86400;
  s.out.PrintLine(ctx.boldOn + Field(Trim(h.dateText)) + " (" + FormatInteger(age) +
                  " days old) (" + FormatInteger(h.bodyLength) + " bytes)" + ctx.baseColor);
  s.out.ShowPrompt(159);
  if (ctx.currentDatabase.nameMode == 2 && ctx.currentUser.securityLevel < 250) {
    s.out.PrintLine(ctx.boldOn + "??? Who Knows ???" + ctx.baseColor);
  } else {
    s.out.PrintLine(Party(ctx, h.fromName, h.fromUser, h.fromAddress, h.fromNetwork));
  }
  if (full || !TrimRight(h.toName).empty()) {
    headerRows = 9;
    s.out.ShowPrompt(160);
    std::string to = Party(ctx, h.toName, h.toUser, h.toAddress, h.toNetwork);
    if (full && h.flags != 0) to += ctx.baseColor + " <Received>";
    s.out.PrintLine(to);
  }
  if (h.fileSize != 0) {
    headerRows = 11;
    s.out.ShowPrompt(161);
    s.out.PrintText(ctx.boldOn + Field(h.fileName) + ctx.baseColor);
    s.out.ShowPrompt(163);
    s.out.ShowPrompt(162);
    s.out.PrintText(ctx.boldOn + FormatInteger(h.fileSize) + ctx.baseColor);
    s.out.ShowPrompt(79);
    s.out.PrintNewLine();
  }
  if (FullScreenReader(ctx)) {
    const std::string rule(79, '\xC4');
    s.out.PrintText(rule);
    s.out.MoveCursor(ctx.screenRows - 2, 1);
    s.out.PrintText(rule);
  } else {
    s.out.PrintNewLine();
  }
  return headerRows;
}

bool ShowMessageText(CallerSession& s, const std::string& searchText, int headerRows) {
  ChannelContext& ctx = s.ctx;
  std::string text;
  if (!ReadEntryText(ctx, ctx.header, text)) return true;
  const bool sysop = ctx.currentUser.securityLevel >= 255;
  const bool window = FullScreenReader(ctx);
  s.out.SetColor(0);
  ctx.abortFlag = 0;
  int shownLines = 0;
  if (window) ClearMessageTextArea(s, headerRows);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string shown;
    if (PrepareTextLine(std::string_view(text).substr(start, end - start), sysop, searchText,
                        shown)) {
      s.out.SetColor(0);
      if (window) ctx.linesSincePause = 0;  // the window pages, not the scroll
      s.out.PrintLine(shown);
      if (ctx.abortFlag != 0 || !s.out.Carrier()) break;
      if (window && headerRows + ++shownLines >= ctx.screenRows - 3) {
        MoveToPromptLine(s);
        s.out.PauseForMore("");
        if (ctx.abortFlag != 0 || !s.out.Carrier()) break;
        ClearMessageTextArea(s, headerRows);
        shownLines = 0;
      }
    }
    start = end + 1;
    if (!last && start < text.size() && text[start] == '\n') ++start;
  }
  s.out.SetColor(0);
  return ctx.abortFlag == 0;
}

bool SearchMessageText(const ChannelContext& ctx, const std::string& keyword) {
  if (keyword.empty()) return false;
  std::string text;
  if (!ReadEntryText(ctx, ctx.header, text)) return false;
  // The whole text at once: a word is found wherever it lies.
  return ToUpperAscii(text).find(keyword) != std::string::npos;
}

}  // namespace quorim::node
