#include "node/birth_date.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class BirthDateTest : public AccountFixture {};

TEST_F(BirthDateTest, StoresTheDateAndClearsTheQuestion) {
  AddUsers({{"Zed", 10}});
  UpdateUserRecord(session(), 1, [](UserRecord& u) { u.verifyBirthday = 1; });
  LogOn(1);
  // Month 7 ends by itself (no month 70); day 15; year 85 with Enter.
  Type("715" "85\r");
  ASSERT_TRUE(AskBirthDate(session()));
  UserRecord u = Record(1);
  EXPECT_EQ(u.birthMonth, 7);
  EXPECT_EQ(u.birthDay, 15);
  EXPECT_EQ(u.birthYear, 1985);
  EXPECT_EQ(u.verifyBirthday, 0);
  const std::string sent = Sent();
  for (const char* p : {"<28>", "<29>", "<30>"}) EXPECT_NE(sent.find(p), std::string::npos) << p;
}

TEST_F(BirthDateTest, YearRuleAndTheLimitOfThisYear) {
  EXPECT_EQ(StoredBirthYear(85), 1985);
  EXPECT_EQ(StoredBirthYear(5), 1905);
  EXPECT_EQ(StoredBirthYear(1889), 1989);
  EXPECT_EQ(StoredBirthYear(1890), 1890);
  EXPECT_EQ(StoredBirthYear(2001), 2001);

  AddUsers({{"Zed", 10}});
  LogOn(1);
  // 2026 is beyond this year minus 1: the 6 is not taken, and 202 is a
  // year below 1890.
  Type("1" "\r" "31" "2026" "\r");
  ASSERT_TRUE(AskBirthDate(session()));
  EXPECT_EQ(Record(1).birthMonth, 1);
  EXPECT_EQ(Record(1).birthDay, 31);
  EXPECT_EQ(Record(1).birthYear, 1902);
}

TEST_F(BirthDateTest, CarrierLossLeavesTheRecord) {
  AddUsers({{"Zed", 10}});
  UpdateUserRecord(session(), 1, [](UserRecord& u) { u.verifyBirthday = 1; });
  LogOn(1);
  Type("7");  // then nothing: the caller is gone at the day
  EXPECT_FALSE(AskBirthDate(session()));
  UserRecord u = Record(1);
  EXPECT_EQ(u.birthMonth, 0);
  EXPECT_EQ(u.verifyBirthday, 1);
}

}  // namespace
}  // namespace quorim::node
