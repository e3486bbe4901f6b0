#include "common/terminal/key_input.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "common/terminal/caller_fixture.h"
#include "common/terminal/line_input.h"
#include "common/terminal/prompt_file.h"
#include "platform/keys.h"
#include "platform/memory_line.h"

namespace quorim {
namespace {


// The caller fixture, with a caller of level 100 who has the usual 90
// seconds of inactivity.
class KeyInputTest : public CallerFixture {
 protected:
  KeyInputTest() {
    ctx_.userNumber = 7;
    ctx_.currentUser.securityLevel = 100;
    ctx_.mainConfig.inactivitySeconds = 90;
  }
  void Type(const std::string& s) { pair_.b->Write(s); }
};

TEST_F(KeyInputTest, KeysComeFromTypeAheadTheLineMacrosAndTheConsole) {
  EXPECT_EQ(keys_->GetKey(), -1);
  Type("a");
  ctx_.typeAhead = "z";
  EXPECT_EQ(keys_->GetKey(), 'z');  // typed ahead first
  EXPECT_EQ(keys_->GetKey(), 'a');
  ctx_.currentUser.macro1 = "HELLO   ";
  Type("\x01");
  std::string got;
  for (int k; (k = keys_->GetKey()) >= 0;) got += static_cast<char>(k);
  EXPECT_EQ(got, "HELLO");
  console_.PushKey('q');
  console_.PushKey(key::kUp);
  console_.PushKey(key::kPgDn);
  console_.PushKey(key::kDel);
  EXPECT_EQ(keys_->GetKey(), 'q');
  EXPECT_EQ(keys_->GetKey(), keycode::kUp);
  EXPECT_EQ(keys_->GetKey(), keycode::kPgDn);
  EXPECT_EQ(keys_->GetKey(), keycode::kDel);
  // A local caller's line is not read.
  ctx_.localMode = 1;
  Type("b");
  EXPECT_EQ(keys_->GetKey(), -1);
}

// GetKey waits on the line and the console together instead of sleeping
// (docs/DECISIONS.md, key input): a key already there costs no time, and
// with none the wait ends with -1 after 100 ms.
TEST_F(KeyInputTest, GetKeyTakesAWaitingKeyAtOnceAndGivesUpAfter100Ms) {
  int64_t start = clock_.MonotonicMs();
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_EQ(clock_.MonotonicMs() - start, 100);
  EXPECT_TRUE(clock_.Sleeps().empty());  // a wait on the sources, not a sleep
  Type("k");
  start = clock_.MonotonicMs();
  EXPECT_EQ(keys_->GetKey(), 'k');
  console_.PushKey('c');
  EXPECT_EQ(keys_->GetKey(), 'c');
  Type("w");
  EXPECT_EQ(keys_->WaitForKey(), 'w');
  EXPECT_EQ(clock_.MonotonicMs(), start);
  // A dead line does not wake the wait over and over: the 100 ms still pass.
  pair_.b.reset();
  ctx_.carrier = 1;  // as for a caller whose carrier the node does not watch
  start = clock_.MonotonicMs();
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_EQ(clock_.MonotonicMs() - start, 100);
}

TEST_F(KeyInputTest, SysopTimeAndLevelKeys) {
  for (int i = 0; i < 3; ++i) console_.PushKey(FunctionKey(3));
  for (int i = 0; i < 3; ++i) keys_->GetKey();
  EXPECT_EQ(ctx_.timeAdjustment, 3);
  EXPECT_EQ(keys_->UpdateTimeLeft(), 63);
  // The sysop's status line shows it at once, on a console a sysop looks at.
  EXPECT_NE(console_.Output().find("\xb3  63\xb3"), std::string::npos);
  console_.SetInteractive(false);
  console_.ClearOutput();
  console_.PushKey(FunctionKey(3, kModShift));
  keys_->GetKey();
  EXPECT_EQ(console_.Output().find("\xb3"), std::string::npos);
  console_.PushKey(FunctionKey(3));
  keys_->GetKey();
  console_.SetInteractive(true);
  console_.PushKey(FunctionKey(3, kModShift));
  keys_->GetKey();
  EXPECT_EQ(ctx_.timeAdjustment, 2);

  ctx_.currentUser.securityLevel = 253;
  console_.PushKey(FunctionKey(4));
  keys_->GetKey();
  EXPECT_EQ(ctx_.currentUser.securityLevel, 255);  // kept within 0..255
  ctx_.currentUser.securityLevel = 3;
  console_.PushKey(FunctionKey(4, kModShift));
  keys_->GetKey();
  EXPECT_EQ(ctx_.currentUser.securityLevel, 0);

  // Sysop keys only on channel 0 when so configured, and never while disabled.
  ctx_.mainConfig.sysopKeysLocalOnly = 1;
  ctx_.channel = 2;
  console_.PushKey(FunctionKey(3));
  console_.PushKey(key::kUp);
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_EQ(ctx_.timeAdjustment, 2);
  ctx_.channel = 0;
  ctx_.sysopKeysDisabled = 1;
  console_.PushKey(FunctionKey(3));
  keys_->GetKey();
  EXPECT_EQ(ctx_.timeAdjustment, 2);
}

TEST_F(KeyInputTest, HooksAndHangUpKeys) {
  int editor_user = 0;
  std::string door;
  keys_->hooks().run_user_editor = [&](int u) {
    editor_user = u;
    EXPECT_TRUE(ctx_.localMode);
  };
  keys_->hooks().run_door = [&](const std::string& c) { door = c; };
  console_.PushKey(FunctionKey(2));
  console_.PushKey(FunctionKey(5, kModShift));
  keys_->GetKey();
  keys_->GetKey();
  EXPECT_EQ(editor_user, 7);
  EXPECT_FALSE(ctx_.localMode);
  EXPECT_FALSE(door.empty());

  console_.PushKey(FunctionKey(10, kModShift));
  keys_->GetKey();
  std::string noise = Sent();
  EXPECT_FALSE(pair_.b->Carrier());
  EXPECT_FALSE(keys_->CheckCarrier());
  EXPECT_EQ(keys_->WaitForKey(), 0);
  EXPECT_GE(noise.size(), 140u);
}

TEST_F(KeyInputTest, ChatOnF1GivesItsMinutesBack) {
  // The caller types a line, the sysop a line, and five minutes later the
  // sysop closes the chat.
  console_.PushKey(FunctionKey(1));
  for (int k : {int{'o'}, int{'k'}, 13}) console_.PushKey(k);
  console_.PushKey(FunctionKey(1));
  int lines = 0;
  keys_->hooks().show_channel_messages = [&] {
    if (++lines == 1) Type("hi sysop\r");
    if (lines == 3) clock_.AdvanceMs(5 * 60 * 1000);
  };
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_FALSE(ctx_.chatActive);
  EXPECT_EQ(ctx_.timeAdjustment, 5);
  EXPECT_TRUE(keys_->CheckCarrier());
  std::string sent = Sent();
  EXPECT_NE(sent.find("hi sysop\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("ok\r\n"), std::string::npos) << sent;
}

TEST_F(KeyInputTest, SplitScreenChatKeepsEachSideInItsHalf) {
  ctx_.mainConfig.sysopName = "Sysop";
  ctx_.currentUser.handle = "Caller";
  bool typed = false;
  pair_.b->OnReceive([&](const uint8_t*, size_t) {
    if (!typed) {
      typed = true;
      pair_.b->Write("yo");
    }
  });
  for (int k : {FunctionKey(1, kModShift), int{'h'}, int{'i'}, int{key::kEsc}}) console_.PushKey(k);
  EXPECT_EQ(keys_->GetKey(), -1);
  std::string sent = console_.Output();  // the caller gets the same in colour
  for (const char* want : {"\x1b[13;1Hy", "\x1b[2;1Hh", "\x1b[13;2Ho", "\x1b[2;2Hi", "Sysop",
                           "Caller"}) {
    EXPECT_NE(sent.find(want), std::string::npos) << want;
  }
  EXPECT_FALSE(ctx_.chatActive);
  EXPECT_TRUE(keys_->CheckCarrier());
}

TEST_F(KeyInputTest, CtrlTShowsTheTimeAndMinutesOnThenThePromptAgain) {
  std::vector<std::string> prompts(300);
  prompts[292 - 1] = "\rIt is %s.\r";
  prompts[293 - 1] = "On for %s min.\r";
  std::string bytes;
  ASSERT_TRUE(EncodePromptFile("English", prompts, &bytes));
  ASSERT_TRUE(out_->prompts().Load(bytes));
  ctx_.mainConfig.timeZone = "EST";
  ctx_.lastPrompt = "Name? ";
  clock_.AdvanceMs((7 * 60 + 5) * 1000);

  // From the caller's line and from the console alike; the key itself is
  // swallowed and the question is asked again.
  struct Case {
    bool console;
    const char* shown;
    int minutes_on;
  } cases[] = {{false, "\r\nIt is 12:07:05 EST Sat Dec 19, 2026.\r\nOn for 7 min.\r\nName? ", 7},
               {true, "\r\nIt is 12:08:05 EST Sat Dec 19, 2026.\r\nOn for 8 min.\r\nName? ", 8}};
  for (const Case& c : cases) {
    if (c.console) {
      console_.PushKey(20);
    } else {
      Type("\x14");
    }
    EXPECT_EQ(keys_->GetKey(), -1) << c.console;
    EXPECT_EQ(Sent(), c.shown) << c.console;
    EXPECT_EQ(ctx_.lastPrompt, "Name? ");
    EXPECT_EQ(ctx_.minutesOn, c.minutes_on);
    EXPECT_EQ(ctx_.promptArgument, "");
    clock_.AdvanceMs(60 * 1000);
  }

  // Inside a line the time comes and goes and the typing goes on.
  Type("ab\x14" "c\r");
  std::string mode;
  EXPECT_EQ(InputLine(*keys_, mode, "~"), "abc");
  std::string sent = Sent();
  EXPECT_NE(sent.find("On for 9 min."), std::string::npos) << sent;
  EXPECT_EQ(sent.substr(0, 2), "ab");
  EXPECT_EQ(sent.substr(sent.size() - 3), "c\r\n");
}

// decision: chats ask again (docs/DECISIONS.md).
TEST_F(KeyInputTest, BothChatsAskTheCallersQuestionAgainWhenTheyEnd) {
  std::vector<std::string> prompts(300);
  prompts[294 - 1] = "\rChat with %s.\r";
  prompts[295 - 1] = "\rChat ended.\r";
  std::string bytes;
  ASSERT_TRUE(EncodePromptFile("English", prompts, &bytes));
  ASSERT_TRUE(out_->prompts().Load(bytes));
  ctx_.mainConfig.sysopName = "Sysop";
  struct Case {
    int open, close;
    std::string tail;  // F1's end also ends the chat line
  } cases[] = {{FunctionKey(1), FunctionKey(1), "Chat ended.\r\n\r\nName? "},
               {FunctionKey(1, kModShift), key::kEsc, "Chat ended.\r\nName? "}};
  for (const Case& c : cases) {
    ctx_.lastPrompt = "Name? ";
    console_.PushKey(c.open);
    console_.PushKey(c.close);
    EXPECT_EQ(keys_->GetKey(), -1);
    std::string sent = Sent();
    ASSERT_GE(sent.size(), c.tail.size());
    EXPECT_EQ(sent.substr(sent.size() - c.tail.size()), c.tail) << sent;
    EXPECT_EQ(ctx_.lastPrompt, "Name? ");
    EXPECT_FALSE(ctx_.chatActive);
  }
}

// decision: sysop level keys clamped (docs/DECISIONS.md).
TEST(AdjustSecurityLevelTest, StaysWithinTheLevelRange) {
  EXPECT_EQ(AdjustSecurityLevel(100, 5), 105);
  EXPECT_EQ(AdjustSecurityLevel(252, 5), 255);
  EXPECT_EQ(AdjustSecurityLevel(4, -5), 0);
  EXPECT_EQ(AdjustSecurityLevel(300, -5), 255);
}

// decision: bell at half time once (docs/DECISIONS.md).
// WaitForKey wakes once a second, when the second changes (docs/DECISIONS.md,
// key input): the bell and the hang-up still come within their second.
TEST_F(KeyInputTest, InactivityRingsTheBellAtHalfTimeAndHangsUpAtTheFullTime) {
  std::vector<int64_t> bells;
  int64_t start = clock_.MonotonicMs();
  pair_.b->OnReceive([&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == 7) bells.push_back(clock_.MonotonicMs() - start);
    }
  });
  EXPECT_EQ(keys_->WaitForKey(), 0);
  int64_t waited = clock_.MonotonicMs() - start;
  ASSERT_EQ(bells.size(), 1u);
  EXPECT_GE(bells[0], 45000);
  EXPECT_LT(bells[0], 46000);
  EXPECT_GE(waited, 90000);
  EXPECT_LT(waited, 91000);
  EXPECT_FALSE(pair_.b->Carrier());
}

// decision: sysop keys restart inactivity (docs/DECISIONS.md).
TEST_F(KeyInputTest, TheSysopsChatIsNoInactivity) {
  // A five-minute split-screen chat while the caller sits at a prompt: the
  // inactivity time starts again when the chat ends.
  ctx_.mainConfig.sysopName = "Sysop";
  int64_t chat_end = -1;
  int bells = 0;
  pair_.b->OnReceive([&](const uint8_t* p, size_t n) {
    if (chat_end < 0) {
      chat_end = 0;
      clock_.AdvanceMs(5 * 60 * 1000);
    }
    for (size_t i = 0; i < n; ++i) bells += p[i] == 7;
  });
  console_.PushKey(FunctionKey(1, kModShift));
  console_.PushKey(key::kEsc);
  int64_t start = clock_.MonotonicMs();
  EXPECT_EQ(keys_->WaitForKey(), 0);
  int64_t waited = clock_.MonotonicMs() - start;
  EXPECT_EQ(ctx_.timeAdjustment, 5);
  EXPECT_EQ(bells, 1);
  EXPECT_GE(waited, (5 * 60 + 90) * 1000);
  EXPECT_LT(waited, (5 * 60 + 92) * 1000);
}

TEST_F(KeyInputTest, UsedUpTimeHangsUpOutsideAChat) {
  ctx_.mainConfig.creditsPerMinute = 10;
  ctx_.currentUser.credits = 50;
  clock_.AdvanceMs(3 * 60 * 1000);
  EXPECT_EQ(keys_->UpdateTimeLeft(), 2);
  ctx_.chatActive = 1;
  ctx_.currentUser.credits = 5;
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_TRUE(keys_->CheckCarrier());  // a chat keeps the call
  ctx_.chatActive = 0;
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_EQ(ctx_.timeLeft, -1);
  EXPECT_FALSE(keys_->CheckCarrier());
}

TEST_F(KeyInputTest, AbortCheckStopsPausesAndTypesAhead) {
  Type("x");
  keys_->CheckAbortKey();
  EXPECT_EQ(ctx_.typeAhead, "x");
  EXPECT_FALSE(ctx_.abortFlag);
  Type(" ");
  keys_->CheckAbortKey();
  EXPECT_TRUE(ctx_.abortFlag);
  EXPECT_EQ(ctx_.typeAhead, "");
  EXPECT_EQ(Sent(), "^C\r\n");
  Type("P\x03");
  keys_->CheckAbortKey();
  EXPECT_TRUE(ctx_.abortFlag);
  Type("pq");
  keys_->CheckAbortKey();
  EXPECT_FALSE(ctx_.abortFlag);
  ctx_.typeAhead = std::string(80, 'k');
  Type("y");
  keys_->CheckAbortKey();
  EXPECT_EQ(ctx_.typeAhead.size(), 80u);
}

// The Enter a caller types out of habit after a number that ended by itself
// (the birth year's fourth digit) is dropped, so it does not answer the next
// question with its default; only one, and only within the moment.
// decision: Enter after a field that ended itself is swallowed (docs/DECISIONS.md).
TEST_F(KeyInputTest, OneEnterRightAfterANumberThatEndedItselfIsDropped) {
  struct Case {
    const char* after;   // typed after "1990"
    int64_t wait_ms;     // before it is typed
    const char* answer;  // the next question's line
  } cases[] = {
      {"\ryes\r", 0, "yes"},
      {"\nyes\n", 0, "yes"},
      {"\r\nyes\r\n", 0, "yes"},  // CR LF is one Enter
      {"\r\ryes\r", 0, ""},        // one at most
      {"\ryes\r", 2000, ""},        // too late: it is an answer
      {"n\ryes\r", 0, "n"},         // the next key decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Type("1990");
    EXPECT_EQ(keys_->InputNumber("", 2025, ""), "1990");
    clock_.AdvanceMs(c.wait_ms);
    Type(c.after);
    std::string mode;
    EXPECT_EQ(InputLine(*keys_, mode, "~"), c.answer);
    line_->PurgeInput();
  }
  // A number ended with Enter drops nothing.
  Type("19\r\r");
  EXPECT_EQ(keys_->InputNumber("", 2025, ""), "19");
  std::string mode;
  EXPECT_EQ(InputLine(*keys_, mode, "~"), "");
}

TEST_F(KeyInputTest, HotkeysYesNoAndNumbers) {
  struct Case {
    const char* what;  // "hot", "yes", "no", or a maximum for numbers
    const char* allowed;
    const char* keys;
    const char* result;
    const char* echo;
  } cases[] = {
      {"hot", "ABQ", "xzb", "B", "Pick:B"},
      {"yes", "", "\r", "Y", ""},
      {"no", "", "\r", "N", ""},
      {"no", "", "qy", "Y", ""},
      {"25", "Q", "3", "3", "Pick:3\r\n"},
      {"25", "Q", "2x5", "25", "Pick:25\r\n"},
      {"25", "Q", "02\b\b7\r", "7", "Pick:2\b \b7\r\n"},
      {"25", "Q", "q", "Q", "Pick:Q\r\n"},
      {"25", "\r", "\r", "\r", "Pick:\r\n"},
      {"250", "/", "/", "/", "Pick:/"},
  };
  for (const Case& c : cases) {
    Type(c.keys);
    std::string what = c.what;
    std::string r;
    if (what == "hot") {
      r = keys_->InputHotkey(c.allowed, "Pick:");
    } else if (what == "yes") {
      r = keys_->AskYesNoDefaultYes("");
    } else if (what == "no") {
      r = keys_->AskYesNoDefaultNo("");
    } else {
      r = keys_->InputNumber(c.allowed, std::stoi(what), "Pick:");
    }
    EXPECT_EQ(r, c.result) << what << " " << c.keys;
    std::string sent = Sent();
    if (what != "yes" && what != "no") {
      EXPECT_EQ(sent, c.echo) << what << " " << c.keys;
    }
    EXPECT_EQ(ctx_.lastPrompt, "");
    line_->PurgeInput();
  }
  pair_.b->Close();
  EXPECT_EQ(keys_->InputHotkey("AB", ""), "");
}

}  // namespace
}  // namespace quorim
