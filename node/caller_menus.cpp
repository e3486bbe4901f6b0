/*
 * Ties the function-block menus to the script interpreter. Menu commands go through the hooks to
 * the interpreter or to a door, and the interpreter calls back the handlers registered here. The
 * handlers share one selection of group and base, so what one statement picks is what the next one
 * works on.
 */
#include "node/caller_menus.h"

#include <cmath>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/who.h"
#include "node/account_settings.h"
#include "node/caller_logoff.h"
#include "node/database_menus.h"
#include "node/door_menu.h"
#include "node/door_run.h"
#include "node/message_statements.h"
#include "node/page_sysop.h"
#include "node/system_statistics_screen.h"
#include "node/user_editor.h"
#include "node/validation.h"

namespace quorim::node {

namespace {

constexpr char kNotYet[] = "That is not available on this board yet.";

}  // namespace

const std::vector<std::string>& FeaturesNotYetBuilt() {
  static const std::vector<std::string> names{
      "QUICKMAIL", "SENDEMAIL", "DOWNLOAD", "UPLOAD", "ONELINERS", "FEEDBACK"};
  return names;
}

// The hooks and many handlers keep this, so the object must stay at its address for as long as
// scripts can call them. sel_ is declared before menu_ because menu_ is built with it.
CallerMenus::CallerMenus(CallerSession& s, ScriptInterpreter& scripts)
    : s_(s), scripts_(scripts), menu_(s, sel_, MakeHooks()) {
  AddStatements();
}

FunctionBlockHooks CallerMenus::MakeHooks() {
  FunctionBlockHooks hooks;
  hooks.run_statement = [this](const std::string& line) { scripts_.ExecuteScriptLine(line); };
  hooks.run_script = [this](const std::string& name) { scripts_.RunScript(name); };
  // RunDoor works on a copy, so the menu's own command string stays unchanged.
  hooks.run_door = [this](const std::string& command) {
    std::string line = command;
    RunDoor(s_, line);
  };
  return hooks;
}

// The block's own letters win; with an empty databaseLine the current group's letter is used.
// Handlers ask when they run, so the answer follows the block the caller is in at that moment.
std::string CallerMenus::TopicLetters() const {
  const std::string& line = menu_.block().databaseLine;
  return line.empty() ? sel_.groupLetter : line;
}

// Capturing s by reference is sound after this method returns, since it refers to the session
// itself and not to a local copy.
void CallerMenus::AddStatements() {
  CallerSession& s = s_;
  for (const std::string& name : FeaturesNotYetBuilt()) {
    scripts_.AddStatement(name, [&s](ScriptInterpreter&, ScriptArgs&) { s.out.PrintLine(kNotYet); });
  }
  scripts_.AddStatement("SYSINFO", [&s](ScriptInterpreter&, ScriptArgs&) { ShowSystemStatistics(s); });
  scripts_.AddStatement("CHOOSETOPIC", [this](ScriptInterpreter&, ScriptArgs&) {
    ChooseTopic(s_, sel_, TopicLetters());
  });
  scripts_.AddStatement("LISTBASES",
                        [this](ScriptInterpreter&, ScriptArgs&) { ListDatabases(s_, sel_); });
  scripts_.AddStatement("SELECTBASE", [this](ScriptInterpreter&, ScriptArgs&) {
    ChooseDatabase(s_, sel_, TopicLetters());
  });
  scripts_.AddStatement("SETQUICKSCAN", [this](ScriptInterpreter&, ScriptArgs&) {
    EditQuickScan(s_, sel_, TopicLetters());
  });
  scripts_.AddStatement("DBGROUP", [this](ScriptInterpreter&, ScriptArgs& a) {
    SelectDatabaseGroup(s_.ctx, sel_, ToUpperAscii(a.Text(1)));
  });
  // The number is rounded, not cut off: 2.6 selects base 3.
  scripts_.AddStatement("DB", [this](ScriptInterpreter&, ScriptArgs& a) {
    SelectDatabase(s_.ctx, sel_, static_cast<int>(std::lround(ParseLeadingNumber(a.Text(1)))));
  });
  for (const char* name :
       {"READSEQMSG", "READNEWMSG", "READNEWPERSONALMSG", "SCANMSG", "POST"}) {
    // name is captured by value: the loop variable is gone when the handler runs, while the
    // literal it points to remains.
    scripts_.AddStatement(name, [this, name](ScriptInterpreter&, ScriptArgs&) {
      RunMessageStatement(s_, sel_, name, TopicLetters());
    });
  }
  // The count travels as text behind the statement name, as in "LISTCALLERS 5".
  scripts_.AddStatement("LISTCALLERS", [this](ScriptInterpreter&, ScriptArgs& a) {
    RunMessageStatement(s_, sel_, "LISTCALLERS " + a.Text(1), TopicLetters());
  });
  scripts_.AddStatement("VALIDATE", [this](ScriptInterpreter&, ScriptArgs&) { ValidateMessages(s_); });
  // Without an argument the caller picks from the menu; a choice that comes back empty runs
  // nothing.
  scripts_.AddStatement("DOOR", [this](ScriptInterpreter&, ScriptArgs& a) {
    std::string command = a.Text(1);
    if (command.empty()) command = ChooseDoor(s_);
    if (command.empty()) return;
    RunDoor(s_, command);
  });
  scripts_.AddStatement("PAGESYSOP", [this](ScriptInterpreter& i, ScriptArgs&) {
    PageSysop(s_, i.seams().beep);
  });
  scripts_.AddStatement("ACCOUNT", [this](ScriptInterpreter&, ScriptArgs&) { EditAccountSettings(s_); });
  scripts_.AddStatement("WHO", [this](ScriptInterpreter&, ScriptArgs&) {
    ShowWhoIsOnline(s_.out, s_.ctx.controlDir, s_.ctx.mainConfig.channels);
  });
  // The level tested is the one in memory, which UpdateUserRecord may hold below the stored one,
  // so a sysop working at a lowered level on a remote line is refused too.
  scripts_.AddStatement("USEREDIT", [this](ScriptInterpreter&, ScriptArgs&) {
    // The sysop's alone: anybody else gets nothing.
    if (s_.ctx.currentUser.securityLevel >= 255) RunUserEditor(s_, 1);
  });
  scripts_.AddStatement("LOGOFF", [this](ScriptInterpreter&, ScriptArgs&) { LogOffCaller(s_); });
  scripts_.AddStatement("LOGOFFYN", [this](ScriptInterpreter&, ScriptArgs&) { ConfirmLogoff(s_); });
}

void CallerMenus::BeginCall() { sel_ = DatabaseSelection{}; }

void CallerMenus::Run() { menu_.Run(); }

}  // namespace quorim::node
