/*
 * Takes a caller from the title prompt through the editor to a stored message, then books the
 * credits and counters. PostMessage checks write access, seeds the message buffer for a reply, and
 * gets the title from InputMessageTitle, which may draw on the base's file of random titles. The
 * body travels through the buffer file rather than through return values: PostMessage reads it
 * back after the edit and hands it to SaveMessage. The sender goes by way of ctx.header, which
 * therefore changes during a save.
 */
#include "node/posting.h"

#include <random>
#include <vector>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/messages/message_store.h"
#include "common/records/system_statistics.h"
#include "common/terminal/line_input.h"
#include "node/line_editor.h"
#include "node/message_buffer.h"
#include "node/message_display.h"

namespace quorim::node {

namespace {

constexpr size_t kMaxRandomTitles = 50;

// An empty list stands for all the ways of having no titles: file number 0, a missing or empty
// file, a failed read. The caller then skips the random offer. Number 3 reads RNDTITLE.3 in the
// text directory.
std::vector<std::string> RandomTitles(const ChannelContext& ctx) {
  std::vector<std::string> titles;
  const int n = ctx.currentDatabase.randomTitleFile;
  if (n == 0) return titles;
  const std::string path = ctx.textDir + "RNDTITLE." + FormatInteger(n);
  if (GetFileSize(path) <= 0) return titles;
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return titles;
  for (const std::string& line : lines) {
    if (titles.size() >= kMaxRandomTitles) break;
    // Blank lines are passed over without using up the limit.
    if (!line.empty()) titles.push_back(line);
  }
  return titles;
}

}  // namespace

std::string InputMessageTitle(CallerSession& s, const std::string& title) {
  ChannelContext& ctx = s.ctx;
  std::string offer = title;
  const std::vector<std::string> titles = RandomTitles(ctx);
  if (!titles.empty()) {
    s.out.ShowPrompt(151);
    const std::string answer = s.keys.AskYesNoDefaultNo("");
    // An empty answer, unlike N, gives up the whole title and so the post.
    if (answer.empty()) return "";
    if (answer == "Y") {
      // Both bounds are inclusive; the non-empty test above keeps size() - 1 from wrapping.
      std::uniform_int_distribution<size_t> pick(0, titles.size() - 1);
      offer = titles[pick(ctx.random)];
      s.out.PrintNewLine();
    }
  }
  if (!offer.empty()) {
    ctx.promptArgument = offer;
    s.out.ShowPrompt(152);
  }
  s.out.ShowPrompt(153);
  std::string mode = "64";
  std::string typed(TrimRight(InputLine(s.keys, mode, "")));
  // Tested before the fallback to the offer, or a dropped line would pass for a bare Enter and
  // accept it.
  if (!s.keys.CheckCarrier()) return "";
  if (typed.empty()) typed = offer;
  return typed;
}

bool PostMessage(CallerSession& s, DatabaseSelection& sel, const PostTarget& target) {
  ChannelContext& ctx = s.ctx;
  if (ctx.currentDatabase.writeSecurity > ctx.currentUser.securityLevel || sel.current == 0) {
    s.out.ShowPrompt(218);
    return false;
  }
  if (ctx.emulation == kEmulationRip) s.out.ClearScreen();
  ClearMessageBuffer(ctx);
  std::string title;
  if (!target.headLine.empty()) {
    s.out.PrintNewLine();
    (void)AppendBufferLine(ctx, target.headLine);
    (void)AppendBufferLine(ctx, "");
    if (ctx.emulation != kEmulationAscii) {
      s.out.ShowPrompt(206);
      if (s.keys.AskYesNoDefaultNo("") == "Y") QuoteMessage(s, target.headLine);
    }
    // Read here because ctx.header is overwritten before the save.
    title = std::string(TrimRight(ctx.header.title));
  }
  bool saved = false;
  s.out.PrintNewLine();
  title = InputMessageTitle(s, title);
  if (!title.empty() && s.keys.CheckCarrier()) {
    s.out.PrintNewLine();
    if (EditMessage(s, title) == "S" && s.keys.CheckCarrier()) {
      s.out.ShowPrompt(219);
      MessageHeader h;
      h.fromUser = ctx.userNumber;
      h.fromAddress = FormatInteger(ctx.systemId);
      h.fromNetwork = 1;
      h.fromName = std::string(TrimRight(ctx.currentDatabase.nameMode == 1
                                             ? ctx.currentUser.realName
                                             : ctx.currentUser.handle));
      ctx.header = h;
      SaveMessageRequest req;
      req.toName = target.toName;
      req.toUser = target.toUser;
      req.toSystem = target.toSystem;
      req.title = title;
      req.replyToSerial = target.replyToSerial;
      req.replyToSystem = target.replyToSystem;
      req.toNetwork = target.toNetwork;
      std::string body;
      (void)ReadFile(MessageBufferPath(ctx), body);
      if (IoStatus st = SaveMessage(ctx, s.locks, req, body); !st) {
        s.Log("Could not save a message in " + ctx.baseName + ": " + st.message);
        s.out.PrintNewLine();
        s.out.PrintLine("The message could not be saved.");
      } else {
        saved = true;
        s.out.ShowPrompt(220);
        ShowDatabaseHeader(s, sel, "");
        s.out.PrintNewLine();
        // Reached only after a successful save, so a failed one changes neither credits nor
        // counters. A setting of 0 still counts the post but shows no credit prompt.
        const int32_t credits = ctx.mainConfig.creditsPerPost;
        (void)UpdateUserRecord(s, 0, [&](UserRecord& u) {
          u.credits += credits;
          ++u.posts;
        });
        if (credits != 0) {
          ctx.promptArgument = FormatInteger(credits);
          s.out.ShowPrompt(221);
        }
        (void)UpdateSystemStatistics(ctx.dataDir, [](SystemStatistics& st) {
          ++st.postsTotal;
          ++st.postsToday;
        });
        s.Log(std::string(TrimRight(ctx.currentUser.handle)) + " posted " + title);
      }
    }
  }
  // Every path past the access check comes through here, saved or not.
  ClearMessageBuffer(ctx);
  return saved;
}

}  // namespace quorim::node
