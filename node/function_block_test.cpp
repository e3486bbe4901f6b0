/*
 * Tests the block parser on literal texts, then the menu loop on block files written to a scratch
 * directory. BlockMenuTest queues keystrokes with Type, lets Run consume them until the input ends
 * and the carrier counts as lost, and then examines what the hooks recorded, the log and the
 * output. Queue the keys before calling Run.
 */
#include "node/function_block.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

TEST(FunctionBlockFile, MenuLineDatabaseLineAndCommands) {
  // Of the six command lines two remain: S needs 255 and the caller has 50, "bad 10 1" and "Z 10"
  // lack fields, and the blank line is ignored. Passing no problem list is allowed.
  FunctionBlock b = ParseFunctionBlock(
      "^Main\r\nM\r\nr 10 1 read\r\n  /Dx   10  2   ^script  x\r\nS 255 5 SYSOP\r\nbad 10 1\r\n"
      "\r\nZ 10\r\n",
      50);
  EXPECT_TRUE(b.clearScreen);
  EXPECT_EQ(b.menuName, "Main");
  EXPECT_EQ(b.groupLetter, "M");
  EXPECT_EQ(b.databaseLine, "M");
  ASSERT_EQ(b.count(), 2);
  EXPECT_EQ(b.commands[0].key, "");  // no /SYSOP below 255
  EXPECT_EQ(b.commands[1].key, "R");
  EXPECT_EQ(b.commands[1].arg, "READ");  // the whole line is upper-cased
  EXPECT_EQ(b.commands[2].key, "/DX");
  EXPECT_EQ(b.commands[2].type, 2);
  EXPECT_EQ(b.commands[2].arg, "^SCRIPT  X");
  EXPECT_EQ(b.hotKeys, "/R");

  std::vector<BlockProblem> problems;
  // The same with bare LF. S now counts, since 255 is not above 255, and the two short lines are
  // reported by their place in the file, 4 and 5.
  FunctionBlock sysop = ParseFunctionBlock(" Main\n\nS 255 5 SYSOP\nbad 10 1\nZ 10\n", 255, &problems);
  EXPECT_FALSE(sysop.clearScreen);
  EXPECT_FALSE(sysop.usesDatabase());
  EXPECT_EQ(sysop.commands[0].key, "/SYSOP");
  EXPECT_EQ(sysop.commands[0].type, 5);
  EXPECT_EQ(sysop.count(), 1);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 4);
  EXPECT_EQ(problems[1].line, 5);
}

TEST(FunctionBlockFile, FortyCommandsAtMostAndSkippedLinesDoNotCount) {
  // X is above level 50 and takes no place, so the 40 kept are /C0 to /C39 out of 45.
  std::string text = "Main\r\n\r\nX 200 1 HIDDEN\r\n";
  for (int i = 0; i < 45; ++i) text += "/C" + std::to_string(i) + " 10 1 PRINT\r\n";
  FunctionBlock b = ParseFunctionBlock(text, 50);
  ASSERT_EQ(b.count(), 40);
  EXPECT_EQ(b.commands[1].key, "/C0");
  EXPECT_EQ(b.commands[40].key, "/C39");
}

class BlockMenuTest : public AccountFixture {
 protected:
  // The order of the users gives the numbers the tests log on with: 1 is the sysop, 2 the caller
  // of level 50. /DX is in MAIN to show that the shorter /D shadows it.
  void SetUp() override {
    AddUsers({{"Sysop", 255}, {"Caller", 50}});
    ctx_.scriptDir = inst_.script.string() + "/";
    ctx_.databaseDir = inst_.database.string();
    Block("MAIN", "^Main\r\n\r\nM 10 5 MESSAGES\r\n/D 10 1 PRINT \"D\"\r\n/DX 10 1 NEVER\r\n"
                  "/WHO 10 1 WHO\r\nT 10 2 ^TOUR\r\n");
    Block("MESSAGES", " Messages\r\n\r\nQ 10 5 MAIN\r\nS 10 1 SCAN\r\n");
    menu_ = std::make_unique<FunctionBlockMenu>(session(), sel_, Hooks());
  }
  void Block(const std::string& name, const std::string& text) {
    ASSERT_TRUE(RewriteFile(ctx_.scriptDir + name + ".FB", text));
  }
  // The hooks only record their argument. run_door stays unset, as no block here has a type 4
  // command.
  FunctionBlockHooks Hooks() {
    FunctionBlockHooks h;
    h.run_statement = [this](const std::string& st) { ran_.push_back("statement " + st); };
    h.run_script = [this](const std::string& sc) {
      ran_.push_back("script " + sc);
      if (switchInScript_) ctx_.functionBlockName = "MESSAGES";
    };
    return h;
  }
  bool Logged(const std::string& text) {
    for (const std::string& l : log_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  DatabaseSelection sel_;
  std::unique_ptr<FunctionBlockMenu> menu_;
  std::vector<std::string> ran_;
  bool switchInScript_ = false;
};

TEST_F(BlockMenuTest, HotKeysSlashCommandsByPrefixAndBlockSwitches) {
  LogOn(2);
  ctx_.mainConfig.menuOption = 1;
  // M opens MESSAGES, S scans, Q returns to MAIN and /D runs at once. After /W the first backspace
  // leaves "/", the second leaves the slash entry, and M is a hot key again.
  Type("M" "S" "Q" "/D" "/W" "\x7f" "\b" "M");  // the last M after leaving the slash entry
  menu_->Run();
  EXPECT_EQ(ran_, (std::vector<std::string>{"statement SCAN", "statement PRINT \"D\""}));
  EXPECT_EQ(menu_->block().name, "MESSAGES");
  EXPECT_EQ(session().resumeName, "MESSAGES");
  EXPECT_EQ(session().resumeKind, 1);
  EXPECT_TRUE(Logged("FB: MAIN"));
  EXPECT_TRUE(Logged("FB: MESSAGES"));
  EXPECT_TRUE(Logged("User Dropped Carrier"));
  // The abandoned /W is missing because LogKey sees finished commands only. The text is under 70
  // characters, so it has not been flushed.
  EXPECT_EQ(menu_->keyLog(), "M S Q /D M ");
}

TEST_F(BlockMenuTest, AScriptCommandReloadsTheBlockItLeaves) {
  LogOn(2);
  switchInScript_ = true;
  // S exists only in MESSAGES, so the recorded SCAN proves that the block named by the script was
  // loaded. The caret of ^TOUR is gone before the hook is called.
  Type("T" "S");
  menu_->Run();
  EXPECT_EQ(ran_, (std::vector<std::string>{"script TOUR", "statement SCAN"}));
}

TEST_F(BlockMenuTest, AnExpertSeesTheMenuOnlyWhenAsking) {
  ASSERT_TRUE(RewriteFile(ctx_.textDir + "Main.MNU", "THE MAIN MENU\r\n"));
  UpdateUserRecord(session(), 2, [](UserRecord& u) { u.SetFlagLetter('X', true); });
  LogOn(2);
  Type("?");
  menu_->Run();
  std::string seen = Sent();
  ASSERT_NE(seen.find("THE MAIN MENU"), std::string::npos);
  // First and last position being equal means a single showing; the next check puts it after the
  // first prompt, so it came from "?" and not from the opening pass.
  EXPECT_EQ(seen.find("THE MAIN MENU"), seen.rfind("THE MAIN MENU"));  // once, after "?"
  EXPECT_LT(seen.find("<27>"), seen.find("THE MAIN MENU"));
}

TEST_F(BlockMenuTest, TheSysopAlwaysReachesTheSysopBlock) {
  Block("SYSOP", " Sysop\r\n\r\nW 255 1 WHO\r\n");
  LogOn(1);
  // MAIN has no line for this command: it comes from entry 0, which the parser fills at level 255.
  Type("/SYSOP" "W");
  menu_->Run();
  EXPECT_EQ(ran_, std::vector<std::string>{"statement WHO"});
}

TEST_F(BlockMenuTest, AMissingBlockFallsBackToMainAndAMissingMainEndsTheCall) {
  LogOn(2);
  ctx_.functionBlockName = "NOWHERE";
  Type("M");
  menu_->Run();
  EXPECT_TRUE(Logged("Error - Function Block File "));
  EXPECT_TRUE(Logged("NOWHERE.FB missing."));
  EXPECT_EQ(menu_->block().name, "MESSAGES");

  ASSERT_EQ(std::remove((ctx_.scriptDir + "MAIN.FB").c_str()), 0);
  // An empty name is taken as MAIN, so Load gives up after this one lookup.
  ctx_.functionBlockName = "";
  log_.clear();
  menu_->Run();
  EXPECT_TRUE(Logged("MAIN.FB missing."));
  EXPECT_FALSE(keys_->CheckCarrier());
}

}  // namespace
}  // namespace quorim::node
