/*
 * Turns a block file into a command table for one caller and runs the menu loop over it. Run loads
 * the first block and repeats OnePass, which picks the message base, shows the menu and reads one
 * key; RunKey finds the command and RunCommand carries it out. Commands may replace block_ through
 * Load, so nothing may hold a reference into it across a load. ctx.functionBlockName carries the
 * next block's name between scripts, block switches and Load, while rememberedGroup_ and
 * databaseNumber_ carry the base from pass to pass.
 */
#include "node/function_block.h"

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/shared_file.h"
#include "common/terminal/color_codes.h"
#include "common/terminal/who.h"

namespace quorim::node {

namespace {

// The slash and the length make this a slash command: it is matched in SlashCommand and does not
// go into hotKeys.
constexpr char kSysopKey[] = "/SYSOP";

// The next blank-separated word of text from pos (runs of blanks allowed).
std::string NextWord(const std::string& text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
  // pos is left just behind the word, so the next call goes on from there and the caller can take
  // the rest of the line whole. At the end of the text start equals its size and the result is "".
  return text.substr(start, pos - start);
}

bool IsBackspace(const std::string& key) { return key == "\b" || key == "\x7f"; }

}  // namespace

FunctionBlock ParseFunctionBlock(std::string_view bytes, int securityLevel,
                                 std::vector<BlockProblem>* problems) {
  FunctionBlock b;
  std::vector<std::string> lines = SplitLines(bytes);
  if (!lines.empty()) {
    const std::string& menu = lines[0];
    b.clearScreen = !menu.empty() && menu[0] == '^';
    // The first character is dropped whatever it is, so "^Main" and " Main" both name Main, while
    // "Main" would name "ain".
    b.menuName = menu.empty() ? "" : std::string(Trim(std::string_view(menu).substr(1)));
  }
  if (lines.size() > 1 && !Trim(lines[1]).empty()) {
    // Only the right end is trimmed: the group letter has to stand in the first column.
    b.databaseLine = std::string(TrimRight(lines[1]));
    b.groupLetter = b.databaseLine.substr(0, 1);
  }
  // Entry 0 is filled for everybody, so file commands start at index 1 and count() can leave it
  // out. The empty entry has no key, and RunKey passes over it.
  b.commands.push_back(securityLevel >= 255 ? BlockCommand{kSysopKey, 5, "SYSOP"} : BlockCommand{});
  for (size_t i = 2; i < lines.size() && b.count() < kMaxBlockCommands; ++i) {
    const std::string line = ToUpperAscii(Trim(lines[i]));
    if (line.empty()) continue;
    size_t pos = 0;
    BlockCommand c;
    c.key = NextWord(line, pos);
    const std::string sec = NextWord(line, pos);
    const std::string type = NextWord(line, pos);
    // The remainder keeps its inner blanks: "/DX 10 2 ^SCRIPT  X" gives "^SCRIPT  X".
    c.arg = std::string(Trim(std::string_view(line).substr(pos)));
    // Tested before the level, so an incomplete line is reported to callers of any level. i counts
    // from 0, hence i + 1 for the line in the file.
    if (sec.empty() || type.empty() || c.arg.empty()) {
      if (problems) problems->push_back({static_cast<int>(i + 1), "not KEY SEC TYPE ARG: " + line});
      continue;
    }
    if (ParseLeadingInteger(sec) > securityLevel) continue;
    c.type = ParseLeadingInteger(type);
    // Has to come before the move below, which leaves c.key unspecified.
    if (c.key.size() == 1) b.hotKeys += c.key;
    b.commands.push_back(std::move(c));
  }
  return b;
}

FunctionBlockMenu::FunctionBlockMenu(CallerSession& s, DatabaseSelection& sel,
                                     FunctionBlockHooks hooks)
    : s_(s), sel_(sel), hooks_(std::move(hooks)) {}

void FunctionBlockMenu::SetActivity(const std::string& text) {
  const ChannelContext& ctx = s_.ctx;
  SetChannelActivity(ctx.controlDir, ctx.mainConfig.channels, ctx.channel, text);
}

// Tries at most two names: the one given, then MAIN. Callers pass ctx.functionBlockName itself, so
// a fallback is written back there. An empty file counts as missing. block_ is replaced only on
// success and holds just the commands the caller's level allows at that moment; a changed level
// shows after the next load.
bool FunctionBlockMenu::Load(std::string& name) {
  ChannelContext& ctx = s_.ctx;
  for (;;) {
    if (name.empty()) name = "MAIN";
    if (ctx.mainConfig.menuOption != 0) s_.Log("FB: " + name);
    s_.resumeName = name;
    const std::string path = SharedFilePath(ctx.scriptDir, name + ".FB");
    std::string bytes;
    if (FileSize(path) > 0 && ReadFile(path, bytes)) {
      std::vector<BlockProblem> problems;
      block_ = ParseFunctionBlock(bytes, ctx.currentUser.securityLevel, &problems);
      block_.name = name;
      for (const BlockProblem& p : problems) {
        s_.Log("FB: " + path + " line " + FormatInteger(p.line) + " skipped");
      }
      return true;
    }
    s_.Log("Error - Function Block File " + path + " missing.");
    if (name == "MAIN") return false;
    name = "MAIN";
  }
}

void FunctionBlockMenu::Run() {
  ChannelContext& ctx = s_.ctx;
  if (!Load(ctx.functionBlockName)) {
    // Decision: without a MAIN block the call ends with its accounting and
    // the node goes on, instead of the node program ending under the caller.
    s_.Log("No MAIN function block: the call ends");
    s_.keys.HangUp();
    return;
  }
  s_.resumeKind = 1;
  if (block_.usesDatabase()) {
    databaseNumber_ = 1;
    // No group letter is empty in a block with a database, so this makes the first pass select the
    // group.
    rememberedGroup_.clear();
  }
  bool showMenu = false;
  while (OnePass(showMenu)) {
  }
}

// Returns true to go round again and false to end the session. showMenu is set by "?" and lasts
// for one pass.
bool FunctionBlockMenu::OnePass(bool& showMenu) {
  ChannelContext& ctx = s_.ctx;
  SetActivity(CapitalizeWords(block_.menuName) + " menu");
  if (block_.usesDatabase()) {
    if (block_.groupLetter != rememberedGroup_) {
      SelectDatabaseGroup(ctx, sel_, block_.groupLetter);
      rememberedGroup_ = block_.groupLetter;
    }
    SelectDatabase(ctx, sel_, databaseNumber_);
  }
  if (block_.clearScreen || ctx.emulation == kEmulationAnsiEnhanced) s_.out.ClearScreen();
  if (showMenu || !ctx.currentUser.HasFlagLetter('X') || ctx.emulation >= kEmulationRip) {
    s_.out.ShowMenuFile(block_.menuName);
  } else {
    s_.out.PrintNewLine();
  }
  showMenu = false;
  s_.resumeKind = 1;
  s_.keys.UpdateTimeLeft();
  // The test for zero also guards the division. At 10 credits a minute, 290 credits give 29 and
  // the warning, 300 give 30 and none.
  if (ctx.mainConfig.creditsPerMinute != 0 &&
      ctx.currentUser.credits / ctx.mainConfig.creditsPerMinute < 30) {
    s_.out.ShowPrompt(406);
  }
  bool prompts = true;
  for (;;) {
    std::string key;
    if (block_.usesDatabase()) {
      if (prompts) {
        s_.out.ShowPrompt(25);
        ctx.promptArgument = FormatInteger(databaseNumber_);
        s_.out.ShowPrompt(26);
        s_.out.ShowPrompt(27);
      }
      key = s_.keys.InputNumber(block_.hotKeys + "?", sel_.count(), "");
      // In a block with a database, input starting with 1 to 9 picks a base and is not looked up
      // as a command. The next pass selects it.
      if (!key.empty() && key[0] >= '1' && key[0] <= '9') {
        databaseNumber_ = ParseLeadingInteger(key);
        return s_.keys.CheckCarrier();
      }
    } else {
      if (prompts) s_.out.ShowPrompt(27);
      key = s_.keys.InputHotkey(block_.hotKeys + "?", "");
      if (!key.empty() && key != "/") s_.out.PrintNewLine();
    }
    if (!s_.keys.CheckCarrier() || key.empty()) {
      s_.Log("User Dropped Carrier");
      return false;
    }
    if (key == "?") {
      showMenu = true;
      return true;
    }
    if (key == "/") {
      key = SlashCommand();
      // SlashCommand returns "" both when input ends and when the caller backs out, so the carrier
      // decides which it was.
      if (!s_.keys.CheckCarrier()) {
        s_.Log("User Dropped Carrier");
        return false;
      }
      if (key.empty()) {
        prompts = false;  // left the slash entry: the same question again
        continue;
      }
    }
    RunKey(key);
    return s_.keys.CheckCarrier();
  }
}

// Builds the command letter by letter, offering only letters that continue some key. The first
// complete match returns at once, so with /D and /DX present, /DX cannot be reached.
std::string FunctionBlockMenu::SlashCommand() {
  std::string typed = "/";
  for (;;) {
    std::string allowed = "\b\x7f";
    for (const BlockCommand& c : block_.commands) {
      // The size test comes first and keeps the index into c.key in range.
      if (c.key.size() > typed.size() && c.key.compare(0, typed.size(), typed) == 0 &&
          allowed.find(c.key[typed.size()]) == std::string::npos) {
        allowed += c.key[typed.size()];
      }
    }
    const std::string key = s_.keys.InputHotkey(allowed, "");
    if (key.empty()) return "";
    if (IsBackspace(key)) {
      s_.out.PrintText(" \b");
      if (typed.size() > 1) {
        typed.pop_back();
        continue;
      }
      return "";
    }
    typed += key;
    for (const BlockCommand& c : block_.commands) {
      if (c.key == typed) {
        s_.out.PrintNewLine();
        return typed;
      }
    }
  }
}

void FunctionBlockMenu::LogKey(const std::string& key) {
  if (s_.ctx.mainConfig.menuOption == 0) return;
  keyLog_ += key + " ";
  // Thirty-five one-letter keys with their blanks make 70 and stay; the next makes 72 and is
  // logged. A shorter remainder stays in keyLog_.
  if (keyLog_.size() > 70) {
    s_.Log(keyLog_);
    keyLog_.clear();
  }
}

void FunctionBlockMenu::RunKey(const std::string& key) {
  LogKey(key);
  for (int i = 0; i <= block_.count(); ++i) {
    const BlockCommand& c = block_.commands[static_cast<size_t>(i)];
    if (c.key.empty() || c.key != key) continue;
    if (c.type == 5) rememberedGroup_.clear();
    RunCommand(i);
    // Leaving here matters: RunCommand may have replaced block_, and c would refer to a command
    // that is gone. With duplicate keys the first one wins.
    return;
  }
}

void FunctionBlockMenu::RunCommand(int index) {
  if (index < 0 || index > block_.count()) return;
  ChannelContext& ctx = s_.ctx;
  // A copy, because Load replaces the command list while the command still runs.
  const BlockCommand c = block_.commands[static_cast<size_t>(index)];
  if (c.type == 0) return;
  if (ctx.emulation >= kEmulationAnsiEnhanced) s_.out.ClearScreen();
  std::string arg = c.arg;
  bool pause = false;
  if (!arg.empty() && arg[0] == '^') {
    arg.erase(0, 1);
    pause = ctx.emulation >= kEmulationAnsiEnhanced;
  }
  SetActivity(CapitalizeWords(arg));
  auto notYet = [&] { s_.out.PrintLine("That is not available on this board yet."); };
  switch (c.type) {
    case 1:
      if (hooks_.run_statement) hooks_.run_statement(arg); else notYet();
      break;
    case 2: {
      // Saved before the script, which may change the selection or name another block. Back in the
      // same block the caller gets the old group and base again; a different block starts at base
      // 1.
      const std::string name = block_.name;
      const std::string group = sel_.groupLetter;
      const int number = databaseNumber_;
      if (hooks_.run_script) hooks_.run_script(arg); else notYet();
      if (!s_.keys.CheckCarrier()) return;
      if (!Load(ctx.functionBlockName)) {
        s_.keys.HangUp();
        return;
      }
      if (block_.usesDatabase()) {
        if (block_.name == name) {
          SelectDatabaseGroup(ctx, sel_, group);
          rememberedGroup_ = group;
          databaseNumber_ = number;
        } else {
          rememberedGroup_.clear();
          databaseNumber_ = 1;
        }
        SelectDatabase(ctx, sel_, databaseNumber_);
      }
      break;
    }
    case 3:
      s_.out.RunCommand(arg);
      break;
    case 4:
      if (hooks_.run_door) hooks_.run_door(arg); else notYet();
      break;
    case 5:
      ctx.functionBlockName = arg;
      if (!Load(ctx.functionBlockName)) {
        s_.keys.HangUp();
        return;
      }
      if (block_.usesDatabase()) {
        rememberedGroup_.clear();
        databaseNumber_ = 1;
      }
      break;
    default:
      break;
  }
  // Reached only by commands that did not return early, so a call that has ended does not wait
  // here.
  if (pause) s_.out.PauseForMore("");
}

}  // namespace quorim::node
