#include "node/account_settings.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"
#include "platform/files.h"

namespace quorim::node {
namespace {

class SettingsTest : public AccountFixture {
 protected:
  SettingsTest() {
    AddUsers({{"Zed", 10}});
    LogOn(1);
  }
  // Key B's hook: the record as the file holds it between two keys.
  SettingsHooks Snapshots(std::vector<UserRecord>* seen) {
    SettingsHooks h;
    h.showAccessSummary = [this, seen](CallerSession&) { seen->push_back(Record(1)); };
    return h;
  }
};

TEST_F(SettingsTest, PageLengthAndChargesAreInTheFileAtOnce) {
  UpdateUserRecord(session(), 1, [](UserRecord& u) { u.chargeTotal = 12.5f; });
  LogOn(1);
  std::vector<UserRecord> seen;
  Type("3" "100\r" "B" "3" "300\r" "B" "3" "\r" "B"   // Enter keeps it
       "C" "Y" "Y" "150\r" "B" "C" "N" "Y" "201\r" "B" "C" "N" "N" "B" "Q");
  EditAccountSettings(session(), Snapshots(&seen));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].pageLength, 100);
  EXPECT_EQ(seen[1].pageLength, 255);
  EXPECT_EQ(seen[2].pageLength, 255);
  EXPECT_EQ(seen[3].chargeTotal, 0.0f);
  EXPECT_FLOAT_EQ(seen[3].chargeRate, 1.50f);
  EXPECT_EQ(seen[4].chargeRate, 0.0f);
  EXPECT_EQ(seen[5].chargeRate, 0.0f);
  EXPECT_EQ(ctx_.linesPerPage, 255);  // used at once too
  EXPECT_TRUE(keys_->CheckCarrier());  // Q leaves the menu, the call goes on
}

TEST_F(SettingsTest, ChargeRateAndTimeBankLimits) {
  EXPECT_FLOAT_EQ(ChargeRateFromCents(150), 1.5f);
  EXPECT_FLOAT_EQ(ChargeRateFromCents(200), 2.0f);
  EXPECT_EQ(ChargeRateFromCents(201), 0.0f);
  EXPECT_EQ(ChargeRateFromCents(-1), 0.0f);
  const struct {
    int left, limit, banked, deposit;
  } deposits[] = {{10, 60, 55, 5}, {3, 60, 55, 3}, {10, 60, 70, 0}, {-1, 60, 0, 0}, {40, 60, 0, 40}};
  for (const auto& c : deposits) {
    EXPECT_EQ(TimeBankDepositLimit(c.left, c.limit, c.banked), c.deposit) << c.left << " " << c.banked;
  }
  const struct {
    int banked, toEvent, left, withdrawal;
  } withdrawals[] = {{55, 30, 20, 10}, {55, kNoEventDue, 20, 55}, {5, 30, 20, 5}, {55, 10, 20, 0}};
  for (const auto& c : withdrawals) {
    EXPECT_EQ(TimeBankWithdrawalLimit(c.banked, c.toEvent, c.left), c.withdrawal) << c.banked << " " << c.toEvent;
  }
}

TEST_F(SettingsTest, TimeBankMovesMinutesBothWays) {
  ctx_.mainConfig.timeBankLimit = 60;
  SetPrompt(243, "deposit up to %s\r");
  SetPrompt(244, "withdraw up to %s\r");
  UpdateUserRecord(session(), 1, [](UserRecord& u) { u.timeBankMinutes = 55; });
  LogOn(1);
  // 10 minutes left: 5 may go in (the 9 is not taken), and then none.
  ctx_.minutesAllowed = 10;
  Type("E" "D" "95" "Q" "Q");
  EditAccountSettings(session());
  EXPECT_EQ(Record(1).timeBankMinutes, 60);
  EXPECT_EQ(ctx_.timeAdjustment, -5);
  std::string sent = Sent();
  EXPECT_NE(sent.find("deposit up to 5\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("deposit up to 0\r\n"), std::string::npos);

  // An event in 30 minutes with 20 left: at most 10 come out.
  UpdateUserRecord(session(), 1, [](UserRecord& u) { u.timeBankMinutes = 55; });
  ctx_.timeAdjustment = 0;
  ctx_.minutesAllowed = 20;
  ctx_.minutesToEvent = 30;
  Type("E" "W" "10" "Q" "Q");
  EditAccountSettings(session());
  EXPECT_EQ(Record(1).timeBankMinutes, 45);
  EXPECT_EQ(ctx_.timeAdjustment, 10);
  sent = Sent();
  EXPECT_NE(sent.find("withdraw up to 10\r\n"), std::string::npos) << sent;

  // Without a limit in MAIN.CFG the key only shows the menu again.
  ctx_.mainConfig.timeBankLimit = 0;
  Type("E" "Q");
  EditAccountSettings(session());
  EXPECT_EQ(Sent().find("<242>"), std::string::npos);
}

// decision: old password first (docs/DECISIONS.md).
TEST_F(SettingsTest, PasswordChangeAsksTheOldOneAndNeverShowsAny) {
  ASSERT_TRUE(store_->Set(1, "OLDIE"));
  // Keys are typed ahead while the menu is listed: no P or blank, which
  // pause or stop a listing.
  Type("4" "wrong\r"                            // refused
       "4" "oldie\r" "ab\r" "new1\r" "new2\r"   // too short, then a mismatch
       "new1\r" "NEW1\r"                        // taken
       "4" "new1\r" "\r"                        // Enter: unchanged
       "Q");
  EditAccountSettings(session());
  EXPECT_EQ(store_->Check(1, "NEW1"), PasswordCheck::kMatch);
  const std::string sent = Sent();
  for (const char* secret : {"wrong", "oldie", "OLDIE", "new1", "NEW1", "new2"}) {
    EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(sent.find("XXXX"), std::string::npos);
  EXPECT_EQ(log_, std::vector<std::string>{"User # 1 INVALID PASSWORD"});
  const auto count = [&](const std::string& p) {
    size_t n = 0;
    for (size_t at = sent.find(p); at != std::string::npos; at = sent.find(p, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<3>"), 3u);
  EXPECT_EQ(count("<5>"), 1u);
  EXPECT_EQ(count("<316>"), 1u);
  EXPECT_EQ(count("<256>"), 4u);
  EXPECT_EQ(count("<257>"), 2u);
  EXPECT_EQ(count("<258>"), 1u);
  std::string userFile;
  ASSERT_TRUE(ReadFile(ctx_.dataDir + kUserFile, userFile));
  EXPECT_EQ(userFile.find("NEW1"), std::string::npos);
}

TEST_F(SettingsTest, TogglesTerminalMacrosAndForwarding) {
  ctx_.networkNames = {"", "TaveloNET", "FidoNet"};
  ctx_.networkCount = 2;
  std::optional<ForwardTarget> target = ForwardTarget{"Bob", 0, "bob@example.org", 2};
  SettingsHooks hooks;
  hooks.enterEmailAddress = [&](CallerSession&) { return target; };
  Type("2" "5" "9" "D" "F" "F" "1" "3"      // flags X, A, F; sorted; style 0 -> 1 -> 2; ANSI Enhanced
       "6" "Y" "hi\rthere\x1a" "6" "N"       // macro 1, then shown
       "A" "Y" "Q");
  EditAccountSettings(session(), hooks);
  UserRecord u = Record(1);
  EXPECT_TRUE(u.HasFlagLetter('X'));
  EXPECT_TRUE(u.HasFlagLetter('A'));
  EXPECT_TRUE(u.HasFlagLetter('F'));
  EXPECT_EQ(u.sortedFileList, 1);
  EXPECT_EQ(u.fileListStyle, 2);
  EXPECT_EQ(u.emulation, 2);
  EXPECT_EQ(ctx_.emulation, 2);
  EXPECT_EQ(u.macro1, "hi\rthere");
  EXPECT_EQ(ctx_.currentUser.macro1, "hi\rthere");  // the key source uses it at once
  EXPECT_EQ(u.forwardOn, 1);
  EXPECT_EQ(u.forwardName, "Bob");
  EXPECT_EQ(u.forwardAddress, "bob@example.org");
  EXPECT_EQ(u.forwardNetwork, 2);
  const std::string sent = Sent();
  EXPECT_NE(sent.find("hi\r\nthere\r\n"), std::string::npos);
  EXPECT_NE(sent.find("ANSI Enhanced"), std::string::npos);
  EXPECT_NE(sent.find("Single-Line"), std::string::npos);
  EXPECT_NE(sent.find("Bob @bob@example.org"), std::string::npos);
  EXPECT_NE(sent.find("FidoNet"), std::string::npos);

  // Nothing chosen keeps forwarding; "N" turns it off.
  target.reset();
  Type("A" "Y" "Q");
  EditAccountSettings(session(), hooks);
  EXPECT_EQ(Record(1).forwardOn, 1);
  Type("A" "N" "Q");
  EditAccountSettings(session(), hooks);
  EXPECT_EQ(Record(1).forwardOn, 0);
}

TEST_F(SettingsTest, ColourEditor) {
  tree_.Write("BBS/TXT/COLORS.TXT", "the chart\r\n");
  SetPrompt(280, "New colour for %s:\r");
  // Item 2 (Prompt) gets colour 12, stored as code 11; "?" shows the
  // screen again; Q leaves the editor, then the menu.
  Type("8" "2" "12" "?" "Q" "Q");
  EditAccountSettings(session());
  EXPECT_EQ(Record(1).promptColorCode, 11);
  EXPECT_EQ(ctx_.sysopKeysDisabled, 0);
  const std::string sent = Sent();
  EXPECT_NE(sent.find("New colour for Prompt:"), std::string::npos);
  EXPECT_NE(sent.find("the chart"), std::string::npos);
  EXPECT_NE(sent.find("--> "), std::string::npos);
  EXPECT_NE(sent.find("<272>"), std::string::npos);
  EXPECT_NE(sent.find("<279>"), std::string::npos);

  // A plain-text caller gets no editor.
  ctx_.emulation = 0;
  EditColorSettings(session());
  EXPECT_EQ(Sent(), "");
}

TEST(ColorChart, TheShippedChartShowsEveryNumberInItsCode) {
  std::string chart;
  ASSERT_TRUE(ReadFile(std::string(QUORIM_SOURCE_DIR) + "/dist/text/COLORS.TXT", chart));
  const std::string codes = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int n = 1; n <= 36; ++n) {
    std::string number = std::to_string(n);
    if (number.size() < 2) number.insert(0, " ");
    const std::string cell = std::string("\x03") + codes[static_cast<size_t>(n - 1)] + number;
    EXPECT_NE(chart.find(cell), std::string::npos) << n;
  }
}

TEST_F(SettingsTest, CarrierLossEndsTheMenu) {
  Type("3" "4");  // then the caller is gone in the middle of a page length
  EditAccountSettings(session());
  EXPECT_FALSE(keys_->CheckCarrier());
  EXPECT_EQ(Record(1).pageLength, 0);
}

}  // namespace
}  // namespace quorim::node
