#include "node/message_reader.h"

#include <array>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/messages/message_store.h"
#include "common/records/last_read.h"
#include "common/records/message_header.h"
#include "common/terminal/line_input.h"
#include "node/database_menus.h"
#include "node/message_buffer.h"
#include "node/message_display.h"
#include "node/posting.h"

namespace quorim::node {

namespace {

constexpr int kMaxThreadLevel = 10;
constexpr int kMaxReplies = 10;
constexpr int kScanPageEntries = 8;
constexpr int32_t kLegacyNewScanLimit = 32000;

IoStatus ReadEntry(const ChannelContext& ctx, int64_t n, MessageHeader& out) {
  rec::RecordFile f;
  if (IoStatus s = OpenBaseHeaders(ctx.databaseDir, ctx.baseName, f); !s) return s;
  return f.Read(n, out);
}

IoStatus WriteEntry(const ChannelContext& ctx, int64_t n, const MessageHeader& h) {
  rec::RecordFile f;
  if (IoStatus s = OpenBaseHeaders(ctx.databaseDir, ctx.baseName, f); !s) return s;
  return f.Write(n, h);
}

bool IsOwnSystem(const ChannelContext& ctx, const std::string& address) {
  return std::string(Trim(address)) == FormatInteger(ctx.systemId);
}

bool IsSysop(const ChannelContext& ctx) { return ctx.currentUser.securityLevel >= 255; }
bool IsModerator(const ChannelContext& ctx) {
  return ctx.currentDatabase.moderatorUser != 0 &&
         ctx.currentDatabase.moderatorUser == ctx.userNumber;
}
bool MayPost(const ChannelContext& ctx) {
  return ctx.currentDatabase.writeSecurity <= ctx.currentUser.securityLevel;
}
bool MayDelete(const ChannelContext& ctx, const MessageHeader& h) {
  return IsModerator(ctx) || IsSysop(ctx) ||
         (h.toUser == ctx.userNumber && IsOwnSystem(ctx, h.toAddress)) ||
         (h.fromUser == ctx.userNumber && IsOwnSystem(ctx, h.fromAddress));
}
bool MayManage(const ChannelContext& ctx) { return IsSysop(ctx) || IsModerator(ctx); }
bool MayExtract(const ChannelContext& ctx) { return IsSysop(ctx) && ctx.localMode == 1; }

std::string Upper(std::string_view text) { return ToUpperAscii(TrimRight(text)); }

// The reader's state for one call.
struct Reader {
  CallerSession& s;
  DatabaseSelection& sel;
  int64_t& number;
  ReadMode mode;
  std::string search;
  int level = 0;
  std::array<std::array<int64_t, kMaxReplies + 1>, kMaxThreadLevel + 1> replies{};
  std::array<int64_t, kMaxThreadLevel + 1> back{};
  int index = 0;
  int64_t anchor = 0;
  int replyCount = 0;
  bool nonStop = false;
  int headerRows = 8;

  ChannelContext& ctx() { return s.ctx; }
  bool Counting() const { return search.empty() && mode != ReadMode::kPersonal; }

  bool Accepted(const MessageHeader& h) {
    if (h.deleted != 0 || !MayReadEntry(ctx(), h)) return false;
    if (mode == ReadMode::kPersonal) {
      const std::string to = Upper(h.toName);
      return !to.empty() &&
             (to == Upper(ctx().currentUser.handle) || to == Upper(ctx().currentUser.realName));
    }
    if (!search.empty()) {
      if (Upper(h.title).find(search) != std::string::npos ||
          Upper(h.fromName).find(search) != std::string::npos ||
          Upper(h.toName).find(search) != std::string::npos) {
        return true;
      }
      MessageHeader saved = ctx().header;
      ctx().header = h;
      const bool found = SearchMessageText(ctx(), search);
      ctx().header = saved;
      return found;
    }
    return true;
  }

  // Finds and shows the next entry to show; false when the base ran out.
  bool Take() {
    while (true) {
      if (level > 0) number = replies[static_cast<size_t>(level)][static_cast<size_t>(index)];
      MessageHeader h;
      const bool read = number >= 1 && number <= sel.entryCount && ReadEntry(ctx(), number, h);
      if (read && Accepted(h)) {
        ctx().header = h;
        break;
      }
      if (level > 0) {
        ++index;
        if (index > replies[static_cast<size_t>(level)][0]) {
          number = back[1];
          level = 0;
        }
        continue;
      }
      if (read && Counting()) AdvanceLastRead(s, sel, number);
      ++number;
      if (number > sel.entryCount) return false;
    }
    headerRows = ShowMessageHeader(s, sel, number, false);
    ShowMessageText(s, search, headerRows);
    if (level == 0 && Counting()) AdvanceLastRead(s, sel, number);
    CollectReplies();
    if (ctx().abortFlag != 0) nonStop = false;
    return true;
  }

  void CollectReplies() {
    replyCount = 0;
    const MessageHeader entry = ctx().header;
    if (level >= kMaxThreadLevel || entry.serial == 0) return;
    const int32_t system = ParseLeadingInteger(Trim(entry.fromAddress));
    rec::RecordFile f;
    if (!OpenBaseHeaders(ctx().databaseDir, ctx().baseName, f)) return;
    for (int64_t n = number + 1; n <= sel.entryCount && replyCount < kMaxReplies; ++n) {
      MessageHeader h;
      if (!f.Read(n, h)) break;
      if (h.deleted != 0 || h.replyToSerial != entry.serial || h.replyToSystem != system) continue;
      if (!MayReadEntry(ctx(), h)) continue;
      ++replyCount;
      replies[static_cast<size_t>(level + 1)][static_cast<size_t>(replyCount)] = n;
    }
  }

  std::string KeySet() {
    std::string keys = "-AQZ";
    if (level == 0) keys += "K";
    if (anchor != 0) keys += "O";
    if (replyCount > 0) keys += "+";
    keys += "S";
    if (MayPost(ctx())) keys += "R";
    if (ctx().emulation < kEmulationAnsiEnhanced) keys = "?" + keys;
    if (MayDelete(ctx(), ctx().header)) keys += "D";
    if (mode != ReadMode::kAll) keys += "B";
    if (MayManage(ctx())) keys += "PMC";
    if (MayExtract(ctx())) keys += "X";
    return keys;
  }

  void ShowThreadLines() {
    ChannelContext& c = ctx();
    if (replyCount > 0) {
      std::string list;
      for (int j = 1; j <= replyCount; ++j) {
        if (!list.empty()) list += ", ";
        list += FormatInteger(replies[static_cast<size_t>(level + 1)][static_cast<size_t>(j)]);
        if (list.size() > 70) break;
      }
      c.promptArgument = list;
      s.out.ShowPrompt(402);
    }
    for (int l = 1; l <= level; ++l) {
      const int taken = l == level ? index : static_cast<int>(back[static_cast<size_t>(l + 1)]);
      std::string list = MakeColorCode(0);
      const int64_t count = replies[static_cast<size_t>(l)][0];
      for (int j = 1; j <= count; ++j) {
        list += MakeColorCode(j == taken ? 6 : 0);
        list += FormatInteger(replies[static_cast<size_t>(l)][static_cast<size_t>(j)]);
        list += MakeColorCode(0);
        if (j < count) list += ", ";
        if (list.size() > 512) break;
      }
      c.promptArgument = list;
      s.out.ShowPrompt(403);
    }
    if (anchor != 0) {
      c.promptArgument = FormatInteger(anchor);
      s.out.ShowPrompt(404);
    }
  }

  void LeaveThread() {
    if (level > 0) {
      number = back[1];
      level = 0;
    }
  }

  // Up one thread level; always shows an entry afterwards.
  void GoUp() {
    if (level == 1) {
      number = back[1];
      if (number < sel.entryCount) ++number;
    } else {
      index = static_cast<int>(back[static_cast<size_t>(level)]);
      if (index < replies[static_cast<size_t>(level - 1)][0]) ++index;
    }
    --level;
    s.out.ShowPrompt(188);
  }

  // "-" in record order: true when the answered entry was found.
  bool FindAnswered() {
    s.out.ShowPrompt(186);
    const MessageHeader current = ctx().header;
    int64_t found = 0;
    if (current.replyToSerial != 0) {
      rec::RecordFile f;
      if (OpenBaseHeaders(ctx().databaseDir, ctx().baseName, f)) {
        for (int64_t n = number; n >= 1; --n) {
          MessageHeader h;
          if (!f.Read(n, h)) continue;
          if (h.deleted == 0 && h.serial == current.replyToSerial &&
              ParseLeadingInteger(Trim(h.fromAddress)) == current.replyToSystem &&
              MayReadEntry(ctx(), h)) {
            found = n;
            break;
          }
        }
      }
    }
    if (FullScreenReader(ctx())) ClearPromptLine(s);
    if (found == 0) {
      s.out.ShowPrompt(190);
      if (FullScreenReader(ctx())) {
        s.out.PauseForMore("");
      } else {
        s.out.PrintNewLine();
      }
      return false;
    }
    anchor = number;
    ctx().promptArgument = FormatInteger(anchor);
    s.out.ShowPrompt(400);
    s.out.PrintNewLine();
    number = found;
    return true;
  }

  // The offer to post at the end of the base.
  void EndOfBase() {
    if (!MayPost(ctx())) return;
    if (FullScreenReader(ctx())) MoveToPromptLine(s);
    s.out.ShowPrompt(194);
    ShowDatabaseHeader(s, sel, "");
    if (s.keys.AskYesNoDefaultNo("") == "Y") {
      PostTarget t;
      PostMessage(s, sel, t);
    }
  }

  // The entry current now, read again after a command changed things.
  void Reread() {
    MessageHeader h;
    if (ReadEntry(ctx(), number, h)) ctx().header = h;
  }

  void Delete() {
    ChannelContext& c = ctx();
    MessageHeader h;
    if (!ReadEntry(c, number, h) || !MayDelete(c, h)) return;
    h.deleted = 1;
    if (!WriteEntry(c, number, h)) return;
    const int32_t perPost = c.mainConfig.creditsPerPost;
    if (perPost != 0 && h.fromUser == c.userNumber && IsOwnSystem(c, h.fromAddress) &&
        h.fromNetwork == 1) {
      (void)UpdateUserRecord(s, 0, [&](UserRecord& u) {
        u.credits = std::max<int32_t>(0, u.credits - perPost);
      });
      c.promptArgument = FormatInteger(perPost);
      s.out.ShowPrompt(43);
    }
    if (c.emulation < kEmulationAnsiEnhanced) s.out.ShowPrompt(181);
  }

  void ToggleMark() {
    ChannelContext& c = ctx();
    MessageHeader h;
    if (!MayManage(c) || !ReadEntry(c, number, h)) return;
    if (h.markFlags & kReaderMarkFlag) {
      h.markFlags &= kReaderMarkFlag - 1;
      if (c.emulation < kEmulationAnsiEnhanced) s.out.ShowPrompt(192);
    } else {
      h.markFlags |= kReaderMarkFlag;
      if (c.emulation < kEmulationAnsiEnhanced) s.out.ShowPrompt(191);
    }
    (void)WriteEntry(c, number, h);
    c.header = h;
  }

  // "M" and "C": true when the entry was moved away (deleted here).
  bool MoveOrCopy(bool move) {
    ChannelContext& c = ctx();
    if (!MayManage(c)) return false;
    const MessageHeader original = c.header;
    const std::string path = MessageBufferPath(c);
    if (!ExtractMessageTo(c, path)) return false;
    const std::string letter = sel.groupLetter;
    const int base = sel.current;
    const std::string baseName = c.baseName;
    if (FullScreenReader(c)) s.out.ClearScreen();
    s.out.ShowPrompt(193);
    bool saved = false;
    if (ChooseDatabase(s, sel, letter) && !(sel.groupLetter == letter && c.baseName == baseName)) {
      // Moderators of one base may not post into bases closed to them.
      if (!MayPost(c)) {
        s.out.ShowPrompt(218);
      } else {
        std::string body;
        (void)ReadFile(path, body);
        c.header = original;
        SaveMessageRequest req;
        req.toName = original.toName;
        req.toUser = original.toUser;
        req.toSystem = original.toAddress;
        req.title = original.title;
        req.toNetwork = original.toNetwork;
        req.dateText = original.dateText;
        req.timestamp = original.timestamp;
        req.downloadCount = original.counter;
        if (IoStatus st = SaveMessage(c, s.locks, req, body); st) {
          saved = true;
        } else {
          s.Log("Could not copy a message to " + c.baseName + ": " + st.message);
        }
      }
    }
    ClearMessageBuffer(c);
    (void)SelectDatabaseGroup(c, sel, letter);
    (void)SelectDatabase(c, sel, base);
    Reread();
    if (move && saved) {
      MessageHeader h = c.header;
      h.deleted = 1;
      if (WriteEntry(c, number, h)) {
        c.header = h;
        return true;
      }
    }
    return false;
  }

  void Reply() {
    ChannelContext& c = ctx();
    const MessageHeader h = c.header;
    PostTarget t;
    t.headLine = "Re: " + std::string(TrimRight(h.title));
    t.replyToSerial = h.serial;
    t.replyToSystem = ParseLeadingInteger(Trim(h.fromAddress));
    t.toNetwork = h.fromNetwork;
    if (c.currentDatabase.nameMode != 2) {
      t.toName = h.fromName;
      t.toUser = h.fromUser;
      t.toSystem = h.fromAddress;
    }
    if (c.emulation >= kEmulationAnsiEnhanced) s.out.ClearScreen();
    PostMessage(s, sel, t);
    (void)SelectDatabase(c, sel, sel.current);
    Reread();
  }

  // After Enter, a delete or a move: the next entry in record order.
  // False when the base ended (after the offer to post).
  bool NextInOrder() {
    ++number;
    if (number <= sel.entryCount) return true;
    s.out.PrintNewLine();
    EndOfBase();
    return false;
  }

  void Run(std::string& exitKey) {
    bool show = true;
    while (true) {
      if (show && !Take()) return;
      show = false;
      std::string input;
      if (nonStop) {
        if (!s.keys.CheckCarrier()) return;
        input = "\r";
      } else {
        const std::string keys = KeySet();
        ChannelContext& c = ctx();
        const int highest = static_cast<int>(std::min<int64_t>(sel.entryCount, 2000000000));
        if (FullScreenReader(c)) {
          MoveToPromptLine(s);
          c.promptArgument = sel.title.substr(0, 16);
          if (replyCount > 0) c.promptArgument += " (" + FormatInteger(replyCount) + ")";
          s.out.ShowPrompt(185);
          input = s.keys.InputNumber(keys + "\r", highest, "");
          if (!s.keys.CheckCarrier() || input.empty()) return;
          ClearPromptLine(s);
        } else {
          s.out.PrintNewLine();
          ShowThreadLines();
          const std::string prompt = c.baseColor + "[" + c.boldOn + FormatInteger(number) +
                                     c.baseColor + "/" + c.boldOn +
                                     FormatInteger(sel.entryCount) + c.baseColor + "] " +
                                     c.promptColor + "(" + keys + "):";
          input = s.keys.InputNumber(keys + "\r", highest, prompt);
          if (!s.keys.CheckCarrier() || input.empty()) return;
        }
      }
      const int64_t typed = ParseLeadingInteger(input);
      if (typed > 0) {
        number = typed;
        level = 0;
        show = true;
        continue;
      }
      exitKey = input;
      const char key = input[0];
      switch (key) {
        case '\r':
          if (level > 0) {
            ++index;
            if (index > replies[static_cast<size_t>(level)][0]) GoUp();
            show = true;
          } else {
            show = NextInOrder();
            if (!show) return;
          }
          break;
        case '-':
          if (level > 0) {
            GoUp();
            show = true;
          } else {
            show = FindAnswered();
          }
          break;
        case '+': {
          if (replyCount == 0 || level >= kMaxThreadLevel) break;
          ++level;
          replies[static_cast<size_t>(level)][0] = replyCount;
          back[static_cast<size_t>(level)] = level == 1 ? number : index;
          index = 1;
          show = true;
          break;
        }
        case 'K':
          anchor = number;
          ctx().promptArgument = FormatInteger(anchor);
          s.out.ShowPrompt(400);
          break;
        case 'O':
          level = 0;
          number = anchor;
          anchor = 0;
          ctx().promptArgument = FormatInteger(number);
          s.out.ShowPrompt(401);
          show = true;
          break;
        case 'A':
          show = true;
          break;
        case 'Z':
          LeaveThread();
          nonStop = true;
          show = NextInOrder();
          if (!show) return;
          break;
        case 'S': {
          LeaveThread();
          ++number;
          ScanMessages(s, sel, number, true);
          if (!s.keys.CheckCarrier()) return;
          show = true;
          break;
        }
        case '?':
          s.out.ShowMenuFile("MSGSUB");
          break;
        case 'Q':
        case 'B':
          if (FullScreenReader(ctx())) MoveToPromptLine(s);
          return;
        case 'R':
          if (MayPost(ctx())) Reply();
          show = FullScreenReader(ctx());
          break;
        case 'D': {
          MessageHeader h;
          if (!ReadEntry(ctx(), number, h) || !MayDelete(ctx(), h)) break;
          Delete();
          LeaveThread();
          show = NextInOrder();
          if (!show) return;
          break;
        }
        case 'P':
          ToggleMark();
          show = FullScreenReader(ctx());
          break;
        case 'M':
        case 'C':
          if (MoveOrCopy(key == 'M')) {
            LeaveThread();
            show = NextInOrder();
            if (!show) return;
          } else {
            show = FullScreenReader(ctx());
          }
          break;
        case 'X':
          if (MayExtract(ctx())) {
            if (FullScreenReader(ctx())) s.out.ClearScreen();
            ExtractMessageAsk(s);
          }
          show = FullScreenReader(ctx());
          break;
        default:
          break;
      }
    }
  }
};

}  // namespace

void AdvanceLastRead(CallerSession& s, DatabaseSelection& sel, int64_t n) {
  ChannelContext& ctx = s.ctx;
  if (ctx.userNumber < 1 || sel.current < 1 || !sel.path.empty() || ctx.baseName.empty()) return;
  if (IsOutOfQuickScan(sel.lastRead, sel.entryCount) || n <= sel.lastRead) return;
  rec::RecordFile qsc;
  if (!OpenLastReadPointers(ctx.databaseDir, ctx.baseName, ctx.userNumber, qsc)) return;
  const int32_t pointer = static_cast<int32_t>(n);
  if (WriteLastReadPointer(qsc, ctx.userNumber, pointer)) sel.lastRead = pointer;
}

void ReadMessages(CallerSession& s, DatabaseSelection& sel, int64_t& number, ReadMode mode,
                  std::string& exitKey, const std::string& searchText) {
  if (sel.current < 1 || s.ctx.baseName.empty()) return;
  Reader r{s, sel, number, mode, ToUpperAscii(searchText)};
  r.Run(exitKey);
}

void ReadSequentialMessages(CallerSession& s, DatabaseSelection& sel) {
  ChannelContext& ctx = s.ctx;
  if (ctx.emulation >= kEmulationAnsiEnhanced) {
    s.out.ClearScreen();
  } else {
    s.out.PrintNewLine();
  }
  if (sel.current < 1 || sel.entryCount == 0) {
    s.out.ShowPrompt(201);
    return;
  }
  ctx.promptArgument = FormatInteger(sel.entryCount);
  s.out.ShowPrompt(202);
  ShowDatabaseHeader(s, sel, "");
  s.out.PrintNewLine();
  const int64_t next = std::min<int64_t>(int64_t{sel.lastRead} + 1, sel.entryCount);
  ctx.promptArgument = FormatInteger(sel.entryCount);
  s.out.ShowPrompt(203);
  ctx.promptArgument = FormatInteger(next);
  s.out.ShowPrompt(204);
  const std::string input =
      s.keys.InputNumber("SQ\r", static_cast<int>(std::min<int64_t>(sel.entryCount, 2000000000)), "");
  if (!s.keys.CheckCarrier() || input.empty() || input == "Q") return;
  std::string search;
  int64_t start = next;
  if (input == "S") {
    s.out.ShowPrompt(174);
    std::string mode;
    search = ToUpperAscii(InputLine(s.keys, mode, ""));
    if (!s.keys.CheckCarrier()) return;
    start = 1;
  } else if (input != "\r") {
    start = ParseLeadingInteger(input);
  }
  std::string exitKey;
  ReadMessages(s, sel, start, ReadMode::kAll, exitKey, search);
}

namespace {

// One group's new messages; false when the caller asked to stop.
bool ScanGroupForNew(CallerSession& s, DatabaseSelection& sel, bool personal) {
  s.out.PrintNewLine();
  s.out.ShowPrompt(196);
  for (int n = 1; n <= sel.count(); ++n) {
    if (!SelectDatabase(s.ctx, sel, n)) continue;
    // Pointers past 32000 have always meant "leave this base out" here;
    // a base that has grown past the old markers has real pointers there.
    if (IsOutOfQuickScan(sel.lastRead, sel.entryCount)) continue;
    if (sel.lastRead > kLegacyNewScanLimit && sel.entryCount < kLegacyQuickScanFrom) continue;
    if (sel.entryCount <= sel.lastRead) {
      s.out.ShowPrompt(197);
      ShowDatabaseHeader(s, sel, "");
      s.out.ShowPrompt(198);
      continue;
    }
    s.out.ShowPrompt(199);
    ShowDatabaseHeader(s, sel, "");
    s.out.ShowPrompt(198);
    int64_t number = sel.lastRead + 1;
    std::string exitKey;
    ReadMessages(s, sel, number, personal ? ReadMode::kPersonal : ReadMode::kNew, exitKey, "");
    s.out.ShowPrompt(199);
    ShowDatabaseHeader(s, sel, "");
    s.out.ShowPrompt(200);
    if (exitKey == "Q" || s.ctx.abortFlag != 0 || !s.keys.CheckCarrier()) return false;
  }
  return true;
}

}  // namespace

void ReadNewMessages(CallerSession& s, DatabaseSelection& sel, bool personal,
                     const std::string& topicLetters) {
  ChannelContext& ctx = s.ctx;
  if (sel.count() == 0) return;
  const std::string letter = sel.groupLetter;
  const int base = sel.current;
  if (ctx.emulation >= kEmulationAnsiEnhanced) {
    s.out.ClearScreen();
  } else {
    s.out.PrintNewLine();
  }
  s.out.ShowPrompt(195);
  const std::string answer = s.keys.AskYesNoDefaultYes("");
  if (answer.empty()) return;
  if (answer == "N") {
    ScanGroupForNew(s, sel, personal);
  } else {
    for (char c : topicLetters) {
      if (!SelectDatabaseGroup(ctx, sel, std::string(1, c)) || sel.count() == 0) continue;
      if (!ScanGroupForNew(s, sel, personal)) break;
    }
  }
  (void)SelectDatabaseGroup(ctx, sel, letter);
  (void)SelectDatabase(ctx, sel, base);
}

void ScanMessages(CallerSession& s, DatabaseSelection& sel, int64_t& number, bool fromReader) {
  ChannelContext& ctx = s.ctx;
  if (sel.current < 1 || ctx.baseName.empty()) return;
  if (number < 1) number = 1;
  int64_t next = number;
  while (true) {
    if (ctx.emulation >= kEmulationAnsiEnhanced) s.out.ClearScreen();
    s.out.PrintSeparator(36);
    {
      rec::RecordFile f;
      int64_t count = 0;
      if (!OpenBaseHeaders(ctx.databaseDir, ctx.baseName, f, &count)) return;
      int shown = 0;
      while (shown < kScanPageEntries && next <= sel.entryCount) {
        MessageHeader h;
        if (!f.Read(next, h)) break;
        const int64_t n = next++;
        // Private entries of others are not even listed.
        if (h.deleted != 0 || !MayReadEntry(ctx, h)) continue;
        ++shown;
        s.out.PrintText(AlignRight(FormatInteger(n), 4) + ctx.baseColor + ". " +
                        ctx.brightColors[6] + FilterNetworkText(TrimRight(h.title)));
        if (ctx.currentDatabase.nameMode != 2) {
          s.out.ShowPrompt(177);
          std::string from = FilterNetworkText(TrimRight(h.fromName)) + ctx.baseColor;
          if (h.fromUser != 0) from += " #" + FormatInteger(h.fromUser);
          from += " @" + FilterNetworkText(TrimRight(h.fromAddress)) + " " +
                  FormatNetworkName(h.fromNetwork, ctx.networkNames) + ctx.baseColor;
          s.out.PrintText(from);
          if (!TrimRight(h.toName).empty()) {
            s.out.ShowPrompt(178);
            std::string to = FilterNetworkText(TrimRight(h.toName)) + ctx.baseColor;
            if (h.toUser != 0) to += " #" + FormatInteger(h.toUser);
            to += " @" + FilterNetworkText(TrimRight(h.toAddress)) + " " +
                  FormatNetworkName(h.toNetwork, ctx.networkNames) + ctx.baseColor;
            s.out.PrintText(to);
          }
        }
        s.out.PrintNewLine();
        AdvanceLastRead(s, sel, n);
      }
    }
    const bool more = next <= sel.entryCount;
    number = std::min(next, sel.entryCount);
    if (ctx.emulation != kEmulationAscii) s.out.PrintSeparator(36);
    ctx.promptArgument = FormatInteger(sel.entryCount);
    s.out.ShowPrompt(205);
    const std::string input = s.keys.InputNumber(
        "Q\r", static_cast<int>(std::min<int64_t>(sel.entryCount, 2000000000)), "");
    if (!s.keys.CheckCarrier() || input.empty() || input == "Q") return;
    if (input == "\r") {
      if (!more) return;
      continue;
    }
    number = ParseLeadingInteger(input);
    if (fromReader) return;
    std::string exitKey;
    ReadMessages(s, sel, number, ReadMode::kAll, exitKey, "");
    return;
  }
}

void ScanMessagesFromStart(CallerSession& s, DatabaseSelection& sel) {
  int64_t number = 1;
  ScanMessages(s, sel, number, false);
}

}  // namespace quorim::node
