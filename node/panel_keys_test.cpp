/*
 * Presses keys through HandlePanelKey and compares the returned WaitStep, the console's text, the
 * caller's line and the order of outside effects. The seams only append to events_, so one vector
 * shows both what ran and what came first. Answers and closing keys are pushed before the press,
 * because the call returns only once its question or screen is over. Many tests also look at ctx_
 * afterwards, since the wait goes on with the same context.
 */
#include "node/panel_keys.h"

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "common/records/channel_status.h"
#include "common/records/control_panel_key.h"
#include "node/account_settings_fixture.h"
#include "platform/files.h"
#include "platform/keys.h"

namespace quorim::node {
namespace {

class PanelKeysTest : public AccountFixture {
 protected:
  PanelKeysTest() {
    ctx_.mainConfig.channels = 4;
    // Mixed case and trailing blanks on purpose: the tests type "secret" and must still get in.
    ctx_.mainConfig.systemPassword = "Secret  ";
    seams_.console = &console_;
    seams_.takeModemOffHook = [this] { events_.push_back("offhook"); };
    seams_.runCommand = [this](const std::string& c) {
      events_.push_back("run " + c);
      return 0;
    };
    seams_.countIdleMinutes = [this] { events_.push_back("idle"); };
    // The panel is drawn for the modem channel, never while the console
    // is lent to a screen.
    seams_.drawPanel = [this](int mode) {
      // The suffix makes a draw with the console still local fail the comparison with a plain
      // "panel 0".
      events_.push_back("panel " + std::to_string(mode) + (ctx_.localMode != 0 ? " local" : ""));
    };
    seams_.runShell = [this](const std::vector<std::string>& argv) {
      events_.push_back("shell " + argv.at(0));
      return 0;
    };
  }
  WaitStep Press(int key) { return HandlePanelKey(session(), seams_, key); }
  // Types keys at the console, ahead of the questions.
  void TypeAtConsole(const std::string& keys) {
    // Through unsigned char, so a byte above 127 would not become a negative key code.
    for (char c : keys) console_.PushKey(static_cast<unsigned char>(c));
  }
  bool Logged(const std::string& part) const {
    for (const std::string& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  PanelKeySeams seams_;
  std::vector<std::string> events_;
};

// Mixes upper and lower case to show that both reach the same action. 'N' has no off-hook because
// no mail waits for the tosser here, and '!' only counts the idle minutes and starts over.
TEST_F(PanelKeysTest, OutsideProgramsRunWithTheModemOffHookFirst) {
  struct Case {
    int key;
    std::vector<std::string> events;
  };
  for (const Case& c : {Case{'v', {"idle", "offhook", "run TCONFIG"}},
                        Case{'Z', {"idle", "offhook", "run TDOC"}},
                        Case{'x', {"idle", "offhook", "run TSTRING"}},
                        Case{'Y', {"idle", "offhook", "run TMB"}},
                        Case{'N', {"idle", "run TME 1 /FORCE"}},
                        Case{'s', {"idle", "offhook", "shell " + std::string(std::getenv("SHELL") && std::getenv("SHELL")[0] == '/' ? std::getenv("SHELL") : "/bin/sh")}},
                        Case{'!', {"idle"}}}) {
    events_.clear();
    EXPECT_EQ(Press(c.key), WaitStep::kStartOver) << KeyName(c.key);
    EXPECT_EQ(events_, c.events) << KeyName(c.key);
    EXPECT_EQ(console_.Text().find("System PW"), std::string::npos) << "waitOption 0 asks nothing";
    EXPECT_EQ(ctx_.localMode, 0);
  }
}

TEST_F(PanelKeysTest, KeysThatDoNothingLeaveTheWaitAlone) {
  // Three ways to be ignored: letters and digits outside the list, extended keys that select no
  // record, and a code below 256 that is no panel key. None of them may count idle minutes.
  for (int key : {int{'b'}, int{'1'}, key::kUp, key::kPgDn, 200}) {
    events_.clear();
    EXPECT_EQ(Press(key), WaitStep::kGoOn) << KeyName(key);
    EXPECT_TRUE(events_.empty()) << KeyName(key);
  }
  EXPECT_EQ(Press(' '), WaitStep::kGoOn);
  // Space is a panel key, so unlike the keys above it counts idle minutes, and it draws the panel
  // without leaving the wait.
  EXPECT_EQ(events_, (std::vector<std::string>{"idle", "panel 0"}));
}

// decision: Panel system password; decision: Panel keys give the line back.
TEST_F(PanelKeysTest, WaitOptionAsksTheSystemPasswordAndAWrongOneStartsOver) {
  ctx_.mainConfig.waitOption = 1;
  TypeAtConsole("guess\r");
  EXPECT_EQ(Press('V'), WaitStep::kStartOver);
  // The idle minutes are counted before the question, so this one event stays even though the
  // password was refused.
  EXPECT_EQ(events_, std::vector<std::string>{"idle"}) << "nothing ran";
  EXPECT_NE(console_.Text().find("System PW: "), std::string::npos);
  EXPECT_EQ(console_.Text().find("guess"), std::string::npos) << "masked";
  EXPECT_TRUE(Logged("wrong system password"));
  for (const std::string& l : log_) EXPECT_EQ(l.find("guess"), std::string::npos) << l;
  EXPECT_EQ(ctx_.localMode, 0);
  EXPECT_EQ(Sent(), "") << "the caller's line never sees the question";

  events_.clear();
  TypeAtConsole("secret\r");
  EXPECT_EQ(Press('v'), WaitStep::kStartOver);
  EXPECT_EQ(events_, (std::vector<std::string>{"idle", "offhook", "run TCONFIG"}));

  // decision: Panel needs a system password: a blank one opens nothing.
  events_.clear();
  // Trims to nothing, so the Enter typed below would match it if blank passwords were compared.
  // Esc is used because shutdown is guarded too.
  ctx_.mainConfig.systemPassword = "   ";
  TypeAtConsole("\r");
  EXPECT_EQ(Press(key::kEsc), WaitStep::kStartOver);
  EXPECT_EQ(events_, std::vector<std::string>{"idle"});
  EXPECT_NE(console_.Text().find(kNoSystemPassword), std::string::npos);

  // Keys without the mark act at once.
  events_.clear();
  // waitOption is still 1 and the password still blank, yet 'L' gets through as it is not among
  // the guarded keys. Its localMode stays 1 because a login keeps the line fields.
  EXPECT_EQ(Press('L'), WaitStep::kLocalLogin);
  EXPECT_EQ(ctx_.localMode, 1);
  EXPECT_EQ(session().connectText, "CONSOLE");
}

TEST_F(PanelKeysTest, DownAllWritesOnlyMissingCommandFilesOfOtherChannels) {
  ctx_.channel = 3;
  // A lower-case name, to show that an existing command file is found in another spelling and
  // keeps its contents.
  ASSERT_TRUE(RewriteFile(ctx_.mainDir + "cmd2.flg", "Execute something\r\n"));
  EXPECT_EQ(Press('*'), WaitStep::kShutdown);
  std::string text;
  ASSERT_TRUE(ReadFile(ctx_.mainDir + "CMD1.FLG", text));
  EXPECT_EQ(text, "Down\r\n");
  ASSERT_TRUE(ReadFile(ctx_.mainDir + "CMD4.FLG", text));
  EXPECT_EQ(text, "Down\r\n");
  ASSERT_TRUE(ReadFile(ctx_.mainDir + "cmd2.flg", text));
  EXPECT_EQ(text, "Execute something\r\n");
  // Asked for by exact name: no second file may appear beside cmd2.flg. CMD3.FLG is missing
  // because channel 3 is the one pressing the key.
  EXPECT_EQ(FileSize(ctx_.mainDir + "CMD2.FLG"), -1);
  EXPECT_EQ(FileSize(ctx_.mainDir + "CMD3.FLG"), -1);
  EXPECT_EQ(Press(key::kEsc), WaitStep::kShutdown);
}

TEST_F(PanelKeysTest, FastLoginNeedsAUser) {
  // No user file yet, so the key is dropped and nothing of a login may be left in the context or
  // the session.
  EXPECT_EQ(Press('f'), WaitStep::kGoOn);
  EXPECT_EQ(ctx_.localMode, 0);
  EXPECT_FALSE(session().fastLocalLogin);
  AddUsers({{"Sysop", 255}});
  EXPECT_EQ(Press('f'), WaitStep::kFastLocalLogin);
  EXPECT_TRUE(session().fastLocalLogin);
  EXPECT_EQ(ctx_.localMode, 1);
  EXPECT_EQ(ctx_.connectSpeed, 0);
}

TEST_F(PanelKeysTest, FunctionKeysRunTheirRecordsCommand) {
  EXPECT_EQ(ControlPanelKeyRecord(key::kF1), 1);
  EXPECT_EQ(ControlPanelKeyRecord(FunctionKey(10)), 10);
  EXPECT_EQ(ControlPanelKeyRecord(FunctionKey(1, kModShift)), 11);
  EXPECT_EQ(ControlPanelKeyRecord(FunctionKey(10, kModCtrl)), 30);
  EXPECT_EQ(ControlPanelKeyRecord(FunctionKey(3, kModAlt)), 33);
  EXPECT_EQ(ControlPanelKeyRecord(key::kPgUp), 0);

  std::vector<uint8_t> bytes;
  // Twelve records cover F1 to F10 and the first two Shift keys. Record 2 has a blank command, and
  // the blanks around the others show that the command is trimmed before it runs.
  for (int n = 1; n <= 12; ++n) {
    ControlPanelKey k;
    k.label = "Key " + std::to_string(n);
    if (n != 2) k.command = "  program" + std::to_string(n) + " /x  ";
    const std::vector<uint8_t> one = rec::EncodeNew(ControlPanelKey::Layout(), k);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  ASSERT_TRUE(RewriteFile(ctx_.mainDir + kControlPanelFile,
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  EXPECT_EQ(Press(FunctionKey(1, kModShift)), WaitStep::kStartOver);
  // Shift+F1 is 10 + 1 = record 11. For function keys the modem goes off hook before the idle
  // minutes are counted, the other way round from the letter keys.
  EXPECT_EQ(events_, (std::vector<std::string>{"offhook", "idle", "run program11 /x"}));
  events_.clear();
  EXPECT_EQ(Press(FunctionKey(2)), WaitStep::kStartOver);
  EXPECT_EQ(events_, (std::vector<std::string>{"offhook", "idle"})) << "a blank command runs nothing";
  events_.clear();
  // Alt+F5 is 30 + 5 = record 35, past the 12 written; it acts as a blank record, not as a read
  // error.
  EXPECT_EQ(Press(FunctionKey(5, kModAlt)), WaitStep::kStartOver);
  EXPECT_EQ(events_, (std::vector<std::string>{"offhook", "idle"})) << "beyond the file: blank";
}

TEST_F(PanelKeysTest, PagerFlagToggles) {
  EXPECT_EQ(Press('a'), WaitStep::kStartOver);
  std::string text;
  ASSERT_TRUE(ReadFile(ctx_.mainDir + "PAGER.FLG", text));
  EXPECT_EQ(text, "On\r\n");
  EXPECT_EQ(Press('A'), WaitStep::kStartOver);
  EXPECT_EQ(FileSize(ctx_.mainDir + "PAGER.FLG"), -1);
}

// decision: Panel screens wait; decision: Panel keys give the line back.
TEST_F(PanelKeysTest, ScreensShowOnTheConsoleOnlyThenThePanel) {
  // Differs from the 1 that the screen sets while it shows, so the check after it proves the value
  // was put back.
  ctx_.emulation = 0;
  console_.PushKey('x');  // ends the statistics screen
  EXPECT_EQ(Press('i'), WaitStep::kGoOn);
  EXPECT_NE(console_.Text().find("Statistics         Total    Today"), std::string::npos);
  EXPECT_NE(console_.Text().find(kPanelReturn), std::string::npos);
  EXPECT_EQ(events_, (std::vector<std::string>{"idle", "panel 0"}));
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(ctx_.localMode, 0);
  EXPECT_EQ(ctx_.emulation, 0);

  console_.ClearOutput();
  pair_.b->Write(std::string("RING\r\n"));  // the modem speaks: the pause ends without a key
  EXPECT_EQ(Press('W'), WaitStep::kGoOn);
  EXPECT_NE(console_.Text().find(kPanelReturn), std::string::npos);

  console_.ClearOutput();
  console_.PushKey('x');
  // Unlike the screens above, this key starts the wait over and asks for no redraw itself.
  EXPECT_EQ(Press('E'), WaitStep::kStartOver);
  EXPECT_NE(console_.Text().find(kPanelNotYet), std::string::npos);
}

TEST_F(PanelKeysTest, MicroTerminalJoinsModemAndKeyboardUntilAnExtendedKey) {
  pair_.b->Write(std::string("OK\r\n"));
  // All keys are queued before the terminal starts; it sends them one at a time until it meets F1.
  TypeAtConsole("AT\r");
  console_.PushKey(key::kF1);
  console_.PushKey('Z');  // after F1: not sent
  EXPECT_EQ(Press('t'), WaitStep::kStartOver);
  EXPECT_NE(console_.Text().find("Press [F1] to Exit"), std::string::npos);
  EXPECT_NE(console_.Text().find("OK"), std::string::npos);
  // The modem gets the bytes as typed, without the F1 that ended the terminal or the 'Z' left
  // behind it.
  EXPECT_EQ(Sent(), "AT\r");
}

TEST_F(PanelKeysTest, ValidationIsAConsoleSessionOfUserOneAndItsLogoffRuns) {
  AddUsers({{"Sysop", 255}});
  struct Case {
    int channel;
    bool spool, busy, uploads;
    std::vector<std::string> afterwards;  // after the session's own off-hook
  };
  // The tosser runs only on channel 1 with mail in the spool and no busy flag, the scanner only on
  // channel 1 with uploads listed. When both are due they share one command line and one off-hook.
  for (const Case& c : {Case{1, false, false, false, {}},
                        Case{1, true, false, false, {"offhook", "run TME 1 /TOSS"}},
                        Case{1, true, true, false, {}},
                        Case{1, false, false, true, {"offhook", "run TSCAN 1"}},
                        Case{1, true, false, true, {"offhook", "run TME 1 /TOSS\r\nTSCAN 1"}},
                        Case{2, true, false, true, {}}}) {
    ctx_.channel = static_cast<int16_t>(c.channel);
    // Written empty instead of removed when there is no mail, which shows that an empty spool
    // counts as none.
    ASSERT_TRUE(RewriteFile(ctx_.dataDir + "SPOOL.NET", c.spool ? "x" : ""));
    ASSERT_TRUE(RewriteFile(ctx_.mainDir + "NEWUPLDS.LST", c.uploads ? "x" : ""));
    if (c.busy) {
      // Empty on purpose: the busy flag counts by being there, not by its contents.
      ASSERT_TRUE(RewriteFile(ctx_.mainDir + "BT3.FLG", ""));
    } else {
      DeleteFileIfPresent(ctx_.mainDir + "BT3.FLG");
    }
    events_.clear();
    EXPECT_EQ(Press('q'), WaitStep::kStartOver);
    // Common to all rows: the idle minutes and the off-hook from the session's start. Anything
    // more comes from its end.
    std::vector<std::string> expected{"idle", "offhook"};
    expected.insert(expected.end(), c.afterwards.begin(), c.afterwards.end());
    EXPECT_EQ(events_, expected) << c.channel << c.spool << c.busy << c.uploads;
    rec::RecordFile f;
    ASSERT_TRUE(OpenChannelStatusFile(ctx_.controlDir, ctx_.mainConfig.channels, f));
    ChannelStatus st;
    // Read back from the status file itself, so this checks what other channels would see, not
    // just the session's own fields.
    ASSERT_TRUE(ReadChannelStatus(f, c.channel, st));
    EXPECT_EQ(st.userNumber, 0);
    EXPECT_EQ(std::string(TrimRight(st.activity)), "Waiting...");
    EXPECT_EQ(ctx_.userNumber, 0);
    EXPECT_EQ(ctx_.localMode, 0);
    EXPECT_EQ(Sent(), "");
  }
}

TEST_F(PanelKeysTest, UserEditorRunsAsTheSysopAndLeavesNobodyOn) {
  AddUsers({{"Sysop", 255}});
  ctx_.emulation = 0;  // the last caller's plain terminal
  // Pushed ahead to end the editor, which would otherwise wait for a key.
  console_.PushKey(key::kEsc);
  EXPECT_EQ(Press('u'), WaitStep::kStartOver);
  EXPECT_EQ(events_, (std::vector<std::string>{"idle", "offhook"}));
  EXPECT_NE(console_.Text().find("Sysop"), std::string::npos);
  // The editor's screen is cleared as an ANSI console is, not with a form
  // feed that a terminal shows as a sign over the panel.
  EXPECT_EQ(console_.Output().find('\x0c'), std::string::npos);
  EXPECT_EQ(ctx_.emulation, 0);
  EXPECT_EQ(ctx_.userNumber, 0);
  // The editor runs with level 255; this shows that the level does not stay behind for the next
  // caller.
  EXPECT_EQ(ctx_.currentUser.securityLevel, 0);
  EXPECT_EQ(ctx_.localMode, 0);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace quorim::node
