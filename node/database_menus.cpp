/*
 * Runs the caller's topic, base and quick-scan menus as prompt loops over one shared
 * DatabaseSelection. Selecting a group or base also updates the channel context (topic, current
 * base and its name), so code that selects merely to look must put the earlier choice back.
 * ChooseDatabase and EditQuickScan list the bases first, and both hand over to ChooseTopic for
 * another group and then list again.
 */
#include "node/database_menus.h"

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/messages/message_store.h"
#include "common/records/last_read.h"
#include "common/records/user_record.h"

namespace quorim::node {

namespace {

// The graphical client takes list entries as its own lines.
constexpr char kClientListEntry[] = "\\E ";

// n counts from 1; 0 would wrap to a huge index in the unsigned cast.
std::string Bright(const ChannelContext& ctx, int n) {
  return ctx.brightColors[static_cast<size_t>(n - 1)];
}

bool IsClient(const ChannelContext& ctx) { return ctx.emulation == kEmulationClient; }

std::string FitText(std::string_view text, size_t width) { return FitLeft(text, width); }

// A group the menu offers: its letter, topic and accessible bases.
struct Topic {
  std::string letter;
  std::string title;
  std::vector<DatabaseDefinition> bases;
};

// Tries each letter on a throwaway selection, so the caller's own stays untouched. Selecting
// overwrites ctx.topic, which is read as the title and restored at the end. Groups that fail or
// have no bases are left out, so the numbers have no gaps: if B of "ABC" is empty, C becomes 2.
std::vector<Topic> OfferedTopics(CallerSession& s, const std::string& letters) {
  std::vector<Topic> topics;
  const std::string savedTopic = s.ctx.topic;
  for (char c : letters) {
    DatabaseSelection probe;
    if (!SelectDatabaseGroup(s.ctx, probe, std::string(1, c))) continue;
    if (probe.count() == 0) continue;
    topics.push_back({std::string(1, c), s.ctx.topic, probe.groupDatabases});
  }
  s.ctx.topic = savedTopic;
  return topics;
}

void ShowTopics(CallerSession& s, const std::vector<Topic>& topics) {
  ChannelContext& ctx = s.ctx;
  if (ctx.emulation >= kEmulationAnsiEnhanced && !IsClient(ctx)) s.out.ClearScreen();
  s.out.ShowPrompt(10);
  int n = 0;
  for (const Topic& t : topics) {
    ++n;
    if (IsClient(ctx)) {
      s.out.PrintLine(std::string(kClientListEntry) + t.title);
      // Resetting the count after each entry keeps a page pause from breaking into the client's
      // list.
      ctx.linesSincePause = 0;
      continue;
    }
    s.out.PrintLine(Bright(ctx, 1) + AlignRight(FormatInteger(n), 3) + Bright(ctx, 2) + ". " +
                    Bright(ctx, 3) + FitText(t.title, 50) + Bright(ctx, 4) + " (" +
                    FormatInteger(static_cast<int64_t>(t.bases.size())) + " Databases)" +
                    ctx.baseColor);
  }
}

void ShowTopicIndex(CallerSession& s, const std::vector<Topic>& topics) {
  ChannelContext& ctx = s.ctx;
  s.out.ShowPrompt(12);
  for (const Topic& t : topics) {
    s.out.PrintLine((IsClient(ctx) ? std::string(kClientListEntry) : std::string()) + ">>> " +
                    t.title);
    for (const DatabaseDefinition& d : t.bases) {
      s.out.PrintLine("    " + std::string(TrimRight(d.title)));
    }
  }
  // The topic menu is drawn again right after this and may clear the screen, so the caller needs
  // time to read.
  s.out.PauseForMore("");
}

// Network n's name as the list shows it, or "" for none.
std::string NetworkName(const ChannelContext& ctx, int n) {
  return FormatNetworkName(n, ctx.networkNames);
}

// Gives "" when there is no moderator, the user file does not open, the number lies past its end
// or the read fails. The number is also the record number; nameMode 1 takes the real name, and the
// result is cut to 16 characters.
std::string ModeratorName(const ChannelContext& ctx, const DatabaseDefinition& d) {
  if (d.moderatorUser < 1) return "";
  rec::RecordFile users;
  int64_t count = 0;
  if (!OpenUserFile(ctx.dataDir, users, &count) || d.moderatorUser > count) return "";
  UserRecord u;
  if (!users.Read(d.moderatorUser, u)) return "";
  return (d.nameMode == 1 ? u.realName : u.handle).substr(0, 16);
}

}  // namespace

void ChooseTopic(CallerSession& s, DatabaseSelection& sel, const std::string& topicLetters) {
  ChannelContext& ctx = s.ctx;
  const std::string before = sel.groupLetter;
  const std::string beforeTopic = ctx.topic;
  // Built once, so a number keeps its meaning while "?" and "I" redraw the menu.
  std::vector<Topic> topics = OfferedTopics(s, topicLetters);
  ShowTopics(s, topics);
  while (true) {
    ctx.promptArgument = FormatInteger(static_cast<int64_t>(topics.size()));
    s.out.ShowPrompt(11);
    const std::string typed = s.keys.InputNumber("QI?", static_cast<int>(topics.size()), "");
    if (!s.keys.CheckCarrier() || typed == "Q") {
      ctx.topic = beforeTopic;
      sel.groupLetter = before;
      return;
    }
    if (typed == "?") {
      ShowTopics(s, topics);
      continue;
    }
    if (typed == "I") {
      ShowTopicIndex(s, topics);
      ShowTopics(s, topics);
      continue;
    }
    const int64_t n = ParseLeadingInteger(typed);
    // Numbers outside the list ask again without a redraw. With no topics on offer no number
    // passes, and Q or a lost carrier is the way out.
    if (n < 1 || n > static_cast<int64_t>(topics.size())) continue;
    SelectDatabaseGroup(ctx, sel, topics[static_cast<size_t>(n - 1)].letter);
    SelectDatabase(ctx, sel, 1);
    return;
  }
}

bool ListDatabases(CallerSession& s, DatabaseSelection& sel) {
  ChannelContext& ctx = s.ctx;
  // The loop makes each base current in turn, because selecting it is what fills in the title,
  // entry count, last-read position and definition printed below. The earlier base is selected
  // again at the end, after an abort as well.
  const int before = sel.current;
  if (ctx.emulation >= kEmulationAnsiEnhanced && !IsClient(ctx)) s.out.ClearScreen();
  s.out.ShowPrompt(37);
  s.out.SetColor(0);
  s.out.PrintText(s.out.HighlightColor());
  s.out.ShowPrompt(38);
  int64_t total = 0;
  bool aborted = false;
  // An abort left over from earlier output would otherwise end the list before its first line.
  ctx.abortFlag = 0;
  for (int d = 1; d <= sel.count(); ++d) {
    s.keys.CheckAbortKey();
    if (ctx.abortFlag != 0 || !s.keys.CheckCarrier()) {
      aborted = true;
      break;
    }
    SelectDatabase(ctx, sel, d);
    total += sel.entryCount;
    const DatabaseDefinition& def = ctx.currentDatabase;
    if (IsClient(ctx)) {
      s.out.PrintLine(std::string(kClientListEntry) + sel.title);
      continue;
    }
    std::vector<std::string> nets;
    LoadDatabaseNetworks(ctx.databaseDir, ctx.baseName, ctx.networkCount, nets);
    std::vector<int> linked;
    // The index is the network number, counted from 1, and an empty name means no link: with names
    // at 2 and 5, linked becomes {2, 5}.
    for (size_t n = 1; n < nets.size(); ++n) {
      if (!nets[n].empty()) linked.push_back(static_cast<int>(n));
    }
    std::string line = AlignRight(FormatInteger(d), 3) + ". ";
    line += IsOutOfQuickScan(sel.lastRead, sel.entryCount) ? " " : Bright(ctx, 1) + "*";
    line += def.offlineConference != 0 ? Bright(ctx, 3) + "! " : "  ";
    if (linked.empty()) {
      line += Bright(ctx, 4) + "Local       ";
    } else if (ctx.mainConfig.showBaseNetworks != 0) {
      line += NetworkName(ctx, linked[0]);
    } else {
      line += Bright(ctx, 1) + "Networked   ";
    }
    line += " " + Bright(ctx, 2) + FitText(sel.title, 33) + Bright(ctx, 3) +
            AlignRight(FormatInteger(sel.entryCount), 6) + "  " + Bright(ctx, 1) +
            ModeratorName(ctx, def) + ctx.baseColor;
    s.out.PrintLine(line);
    if (ctx.mainConfig.showBaseNetworks != 0) {
      // The first network is already on the base's own line. Eight blanks put the others under it:
      // number 3, ". " 2, scan mark 1, offline mark 2.
      for (size_t i = 1; i < linked.size(); ++i) {
        s.out.PrintLine(std::string(8, ' ') + NetworkName(ctx, linked[i]));
      }
    }
  }
  if (!aborted) {
    // 54 is where the entry count starts: 8 cells of number and marks, 12 of network, a blank and
    // 33 of title.
    s.out.PrintLine(std::string(54, ' ') + "------");
    s.out.PrintLine(std::string(54, ' ') + Bright(ctx, 3) + AlignRight(FormatInteger(total), 6) +
                    ctx.baseColor);
  }
  // Decision: with no base current before, the list leaves none current
  // rather than the last one listed.
  if (before >= 1) {
    SelectDatabase(ctx, sel, before);
  } else {
    sel.current = 0;
  }
  return !aborted;
}

bool ChooseDatabase(CallerSession& s, DatabaseSelection& sel, const std::string& topicLetters) {
  ChannelContext& ctx = s.ctx;
  // The result is ignored: a caller who breaks off a long list still gets the prompt and can
  // choose.
  ListDatabases(s, sel);
  while (true) {
    ctx.promptArgument = FormatInteger(sel.count());
    s.out.ShowPrompt(47);
    const std::string typed = s.keys.InputNumber("?QT\r", sel.count(), "");
    if (!s.keys.CheckCarrier() || typed == "Q") return false;
    if (typed == "?") {
      ListDatabases(s, sel);
      continue;
    }
    if (typed == "T") {
      ChooseTopic(s, sel, topicLetters);
      ListDatabases(s, sel);
      continue;
    }
    // Enter accepts the base that is current, which may be none: sel.current is then 0 although
    // the result is true.
    if (typed == "\r" || typed.empty()) return true;
    SelectDatabase(ctx, sel, static_cast<int>(ParseLeadingInteger(typed)));
    return true;
  }
}

void EditQuickScan(CallerSession& s, DatabaseSelection& sel, const std::string& topicLetters) {
  ChannelContext& ctx = s.ctx;
  const std::string beforeGroup = sel.groupLetter;
  const std::string beforeTopic = ctx.topic;
  const int beforeBase = sel.current;
  while (true) {
    ListDatabases(s, sel);
    ctx.promptArgument = FormatInteger(sel.count());
    s.out.ShowPrompt(48);
    const std::string typed = s.keys.InputNumber("?TRQ", sel.count(), "");
    if (!s.keys.CheckCarrier()) return;
    if (typed == "Q") {
      // The group goes first, since a base number counts within its group. The topic is put back
      // after it because selecting a group overwrites ctx.topic.
      if (sel.groupLetter != beforeGroup) SelectDatabaseGroup(ctx, sel, beforeGroup);
      ctx.topic = beforeTopic;
      if (beforeBase >= 1) SelectDatabase(ctx, sel, beforeBase);
      return;
    }
    if (typed == "T") {
      ChooseTopic(s, sel, topicLetters);
    } else if (typed == "R") {
      s.out.ShowPrompt(49);
      // Marking runs on "Y" alone, and the log line is written when it fails; any other answer
      // just lists the bases again.
      if (s.keys.AskYesNoDefaultNo("") == "Y" && !MarkGroupRead(ctx, sel)) {
        s.Log("Could not mark the bases of group " + sel.groupLetter + " read");
      }
    } else if (!typed.empty() && typed != "?") {
      // The toggle works on the current base, so the typed one is selected first. The next turn's
      // list shows the changed mark.
      SelectDatabase(ctx, sel, static_cast<int>(ParseLeadingInteger(typed)));
      if (!ToggleQuickScan(ctx, sel)) s.Log("Could not write the quick scan of " + ctx.baseName);
    }
  }
}

}  // namespace quorim::node
