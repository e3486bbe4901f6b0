/*
 * Runs SetUserFlag on a user file and reads the record back after the calls, covering the modes,
 * refused letters, odd stored characters and a session with nobody logged on.
 */
#include "node/user_flags.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class UserFlagsTest : public AccountFixture {};

TEST_F(UserFlagsTest, SetFlagsWritesTheRecordAndAppliesIt) {
  AddUsers({{"Zed", 10}});
  LogOn(1);
  struct Step {
    const char* letter;
    const char* mode;
    const char* flags;  // the field afterwards, trailing blanks dropped
  } steps[] = {
      {"a", "ON", "A"},
      {"c", "on", "A C"},
      {"C", "FF", "A"},
      {"C", "FF", "A C"},   // FF twice: back where it was
      {"A", "OFF", "  C"},
      {"5", "ON", "  C"},   // a digit is no flag letter
      {"AB", "ON", "  C"},
      {"", "ON", "  C"},
      {"B", "TOGGLE", "  C"},  // unknown modes change nothing
  };
  // The steps share one record, so each expected field depends on the steps before it and their
  // order matters.
  for (const Step& st : steps) {
    SetUserFlag(session(), st.letter, st.mode);
    EXPECT_EQ(Record(1).flagLetters, st.flags) << st.letter << " " << st.mode;
    EXPECT_EQ(ctx_.currentUser.flagLetters, st.flags);
  }
}

TEST_F(UserFlagsTest, ToggleBlanksAnyOtherCharacter) {
  AddUsers({{"Zed", 10}});
  UpdateUserRecord(session(), 1, [](UserRecord& u) { u.flagLetters = "x"; });
  LogOn(1);
  // The stored "x" sits in A's position: the first toggle blanks it, the second finds a blank and
  // sets A.
  SetUserFlag(session(), "a", "ff");
  EXPECT_EQ(Record(1).flagLetters, "");
  SetUserFlag(session(), "a", "ff");
  EXPECT_EQ(Record(1).flagLetters, "A");
}

TEST_F(UserFlagsTest, NobodyOnChangesNothing) {
  AddUsers({{"Zed", 10}});
  // No LogOn comes first, so the call returns before it touches the record.
  SetUserFlag(session(), "A", "ON");
  EXPECT_EQ(Record(1).flagLetters, "");
}

}  // namespace
}  // namespace quorim::node
