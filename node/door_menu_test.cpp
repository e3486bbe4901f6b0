/*
 * Runs the door menu against real door, user and channel status records, feeding it typed keys and
 * checking the returned command, the prompts sent, the credits left and the activity stored.
 * Prompts show up in the sent text as their number in angle brackets, so a test can tell which
 * refusal was given. The caller is user 2 on channel 1 of 4, and channel 3 plays the other line
 * where one is needed.
 */
#include "node/door_menu.h"

#include <gtest/gtest.h>

#include "common/records/channel_status.h"
#include "common/records/door_entry.h"
#include "common/records/shared_file.h"
#include "common/terminal/who.h"
#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class DoorMenuTest : public AccountFixture {
 protected:
  void SetUp() override {
    AddUsers({{"Sysop", 255}, {"Caller", 50}});
    ctx_.mainConfig.channels = 4;
    ctx_.channel = 1;
  }
  void AddDoor(const std::string& name, const std::string& command, int16_t security,
               const char* letter, int16_t single, int16_t cost) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenSharedRecords(ctx_.mainDir, kDoorConfigFile, kDoorEntrySize, f));
    DoorEntry d{name, command, security, letter, single, cost};
    ASSERT_GT(f.Append(d), 0);
  }
  // Logs on again after the write because ChooseDoor compares the cost with the credits in
  // ctx.currentUser, which must match the changed record.
  void Credits(int32_t n) {
    UpdateUserRecord(session(), 2, [n](UserRecord& u) { u.credits = n; });
    LogOn(2);
  }
  std::string Activity(int channel) {
    rec::RecordFile f;
    EXPECT_TRUE(OpenChannelStatusFile(ctx_.controlDir, 4, f));
    ChannelStatus st;
    EXPECT_TRUE(ReadChannelStatus(f, channel, st));
    return st.activity;
  }
};

TEST_F(DoorMenuTest, NoDoorsSaysSo) {
  LogOn(2);
  EXPECT_EQ(ChooseDoor(session()), "");
  EXPECT_NE(Sent().find("<44>"), std::string::npos);
}

TEST_F(DoorMenuTest, OnlyDoorsTheCallerMayUseAreListedTwoToALine) {
  AddDoor("Trade Wars", "tw2002 /n", 10, "", 0, 0);
  AddDoor("Sysop tools", "tools", 255, "", 0, 0);
  AddDoor("Lettered", "lettered", 10, "G", 0, 0);
  AddDoor("Chess", "chess", 10, "", 1, 3);
  Credits(10);
  // The list holds Trade Wars and Chess, so 2 means Chess although it is the fourth record. Sysop
  // tools fails on its level and Lettered on its access letter.
  Type("2");
  EXPECT_EQ(ChooseDoor(session()), "chess");
  std::string seen = Sent();
  const size_t first = seen.find("Trade Wars"), second = seen.find("Chess");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(seen.substr(first, second - first).find('\n'), std::string::npos);  // one line
  EXPECT_NE(seen.find(" (M) [  0]"), std::string::npos);
  EXPECT_NE(seen.find(" (S) [  3]"), std::string::npos);
  EXPECT_EQ(seen.find("Sysop tools"), std::string::npos);
  EXPECT_EQ(seen.find("Lettered"), std::string::npos);
  EXPECT_NE(seen.find("<43>"), std::string::npos);
  // The 10 credits less the cost of 3.
  EXPECT_EQ(Record(2).credits, 7);
  EXPECT_EQ(Activity(1), "Chess");
}

TEST_F(DoorMenuTest, ACostEqualToTheCreditsIsAllowedOneMoreIsNot) {
  AddDoor("Chess", "chess", 10, "", 0, 5);
  Credits(4);
  // With 4 credits against a cost of 5 the door is refused and the list comes back, so the Q is
  // needed to leave the menu.
  Type("1" "Q");
  EXPECT_EQ(ChooseDoor(session()), "");
  EXPECT_NE(Sent().find("<42>"), std::string::npos);
  Credits(5);
  Type("1");
  EXPECT_EQ(ChooseDoor(session()), "chess");
  EXPECT_EQ(Record(2).credits, 0);
}

// Decision: a single-user door's name is compared on the 24 characters an
// activity holds, so a longer name is still seen in use.
TEST_F(DoorMenuTest, ASingleUserDoorInUseElsewhereWaitsEvenWithALongName) {
  const std::string name = "The Very Long Door Name Of 32 C";
  AddDoor(name, "longdoor", 10, "", 1, 0);
  LogOn(2);
  // Channel 3 gets just the first 24 characters of the 31, as ChooseDoor itself would store them.
  // The 24th is a blank, so the match also depends on both sides being trimmed after the cut.
  ASSERT_TRUE(SetChannelActivity(ctx_.controlDir, 4, 3, name.substr(0, 24)));
  Type("1" "Q");
  EXPECT_EQ(ChooseDoor(session()), "");
  EXPECT_NE(Sent().find("<41>"), std::string::npos);
  // Any other activity on channel 3 frees the door, with nothing else to reset.
  ASSERT_TRUE(SetChannelActivity(ctx_.controlDir, 4, 3, "Waiting..."));
  Type("1");
  EXPECT_EQ(ChooseDoor(session()), "longdoor");
  EXPECT_EQ(Activity(1), "The Very Long Door Name");  // its first 24, trailing blank dropped
}

}  // namespace
}  // namespace quorim::node
