/*
 * Drives the topic menu, the base list, the quick-scan editor and the base chooser with typed
 * keys, then checks the text sent to the caller and the group and base left selected. The fixture
 * writes real group, base, header and link records under the test's directories, and the menus
 * find them through ctx_. Calls within a test share one selection, sel_, so a later call starts
 * from where the earlier one left it.
 */
#include "node/database_menus.h"

#include <gtest/gtest.h>

#include "common/messages/base_fixture.h"
#include "common/messages/base_links.h"
#include "common/records/database_group.h"
#include "common/records/last_read.h"
#include "common/records/message_header.h"
#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class BaseMenuTest : public AccountFixture {
 protected:
  void SetUp() override {
    // Users are numbered in the order given: Caller is 3, and the moderator number 2 on GENERAL is
    // Mod.
    AddUsers({{"Sysop", 255}, {"Mod", 50}, {"Caller", 50}});
    LogOn(3);
    ctx_.databaseDir = inst_.database.string();
    // Groups M (GENERAL, TECH, and SYSOPS hidden), F (UPLOADS), X (only hidden).
    AddGroup("M", "Messages", 1, 3);
    AddGroup("X", "Hidden", 4, 4);
    AddGroup("F", "Files", 5, 5);
    AddBase("GENERAL", "M", 0, 2);
    AddBase("TECH", "M");
    AddBase("SYSOPS", "M", 255);
    AddBase("SECRET", "X", 255);
    AddBase("UPLOADS", "F");
    rec::RecordFile f;
    ASSERT_TRUE(OpenBaseHeaders(ctx_.databaseDir, "GENERAL", f));
    for (int i = 0; i < 4; ++i) ASSERT_GT(f.Append(MessageHeader{}), 0);
    ASSERT_TRUE(AddNetworkLink(ctx_.dataDir, ctx_.databaseDir, 1, 1, {"TECH", 77, "", 0}));
  }
  // first and last are base numbers, which follow from the order of the AddBase calls: UPLOADS is
  // the fifth, so F runs from 5 to 5. A base inserted earlier shifts the later ones, and these
  // ranges must move with it.
  void AddGroup(const char* letter, const char* title, int first, int last) {
    testing::AppendGroup(ctx_.mainDir, letter, title, first, last);
  }
  void AddBase(const char* name, const char* letter, int16_t readSecurity = 0,
               int16_t moderator = 0) {
    DatabaseDefinition d;
    d.title = std::string("The ") + name + " base";
    d.readSecurity = readSecurity;
    d.moderatorUser = moderator;
    testing::AppendBase(ctx_.mainDir, d, name, letter);
  }
  int32_t Pointer(const char* base) {
    rec::RecordFile f;
    EXPECT_TRUE(OpenLastReadPointers(ctx_.databaseDir, base, 3, f));
    // Starts at -1 so that a failed read does not look like the valid pointer 0.
    int32_t p = -1;
    EXPECT_TRUE(ReadLastReadPointer(f, 3, p));
    return p;
  }
  DatabaseSelection sel_;
};

TEST_F(BaseMenuTest, TheTopicMenuNumbersOnlyGroupsTheCallerMayEnter) {
  // Group X lies between M and F in the file but gets no number, so 2 picks F, the third record. M
  // covers three bases and yet counts 2, because SYSOPS needs level 255 and the caller has 50.
  Type("I" "\r" "2");  // the index ends with a pause
  ChooseTopic(session(), sel_, "MXF");
  std::string seen = Sent();
  EXPECT_NE(seen.find("1. "), std::string::npos);
  EXPECT_NE(seen.find("Messages"), std::string::npos);
  EXPECT_NE(seen.find(" (2 Databases)"), std::string::npos);
  EXPECT_NE(seen.find("Files"), std::string::npos);
  EXPECT_EQ(seen.find("Hidden"), std::string::npos);
  EXPECT_NE(seen.find(">>> Messages"), std::string::npos);
  EXPECT_NE(seen.find("    The TECH base"), std::string::npos);
  EXPECT_EQ(sel_.groupLetter, "F");
  EXPECT_EQ(ctx_.topic, "Files");
  EXPECT_EQ(ctx_.baseName, "UPLOADS");

  Type("Q");
  ChooseTopic(session(), sel_, "MXF");
  EXPECT_EQ(sel_.groupLetter, "F");
  EXPECT_EQ(ctx_.topic, "Files");
}

TEST_F(BaseMenuTest, TheBaseListShowsScanMarksNetworksCountsAndModerators) {
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "M"));
  ASSERT_TRUE(ListDatabases(session(), sel_));
  std::string seen = Sent();
  EXPECT_NE(seen.find("Local"), std::string::npos);
  EXPECT_NE(seen.find("Networked"), std::string::npos);
  EXPECT_NE(seen.find("The GENERAL base"), std::string::npos);
  EXPECT_NE(seen.find("     4  "), std::string::npos);  // GENERAL's entries
  EXPECT_NE(seen.find("Mod"), std::string::npos);       // its moderator
  EXPECT_EQ(seen.find("SYSOPS"), std::string::npos);
  EXPECT_NE(seen.find(std::string(54, ' ') + "------"), std::string::npos);
  EXPECT_EQ(sel_.current, 0);  // nothing was current, nothing is
}

TEST_F(BaseMenuTest, QuickScanChangesReachTheFileAtOnceAndQuitRestoresTheBase) {
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "M"));
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 2));
  // The keys take GENERAL out of the scan, mark the rest read, put GENERAL back and quit.
  Type("1");
  Type("R" "Y");
  Type("1" "Q");
  EditQuickScan(session(), sel_, "MF");
  // Out of the scan, R skips it, then back in with everything unread.
  EXPECT_EQ(Pointer("GENERAL"), 0);
  EXPECT_EQ(Pointer("TECH"), 0);  // TECH was in the scan: marked read at its 0 entries
  EXPECT_EQ(sel_.current, 2);
  EXPECT_EQ(ctx_.baseName, "TECH");

  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));
  // GENERAL is in the scan this time, so marking read moves its pointer from 0 to 4, the number of
  // headers SetUp appended.
  Type("R" "Y" "Q");
  EditQuickScan(session(), sel_, "MF");
  EXPECT_EQ(Pointer("GENERAL"), 4);
  Type("1" "Q");
  EditQuickScan(session(), sel_, "MF");
  EXPECT_EQ(Pointer("GENERAL"), kQuickScanOff);
}

TEST_F(BaseMenuTest, ChoosingABaseSelectsItAndQuitSaysSo) {
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "M"));
  Type("2");
  EXPECT_TRUE(ChooseDatabase(session(), sel_, "MF"));
  EXPECT_EQ(ctx_.baseName, "TECH");
  // Quitting returns false but keeps the base chosen before, so a caller of ChooseDatabase must
  // look at the result, not at the base name.
  Type("Q");
  EXPECT_FALSE(ChooseDatabase(session(), sel_, "MF"));
  EXPECT_EQ(ctx_.baseName, "TECH");
}

}  // namespace
}  // namespace quorim::node
