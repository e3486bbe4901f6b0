/*
 * Drives both logoff statements on a logged-on caller. Prompt 281 in the output shows that
 * LogOffCaller ran, and CheckCarrier shows whether the call goes on.
 */
#include "node/caller_logoff.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class CallerLogoffTest : public AccountFixture {
 protected:
  void SetUp() override {
    AddUsers({{"Caller", 50}});
    LogOn(1);
  }
};

TEST_F(CallerLogoffTest, NoKeepsTheCallAnythingElseEndsIt) {
  Type("N");
  ConfirmLogoff(session());
  EXPECT_TRUE(keys_->CheckCarrier());
  EXPECT_EQ(Sent().find("<281>"), std::string::npos);
  ctx_.minutesOn = 17;
  // Enter alone takes the default, Yes.
  Type("\r");
  ConfirmLogoff(session());
  EXPECT_NE(Sent().find("<281>"), std::string::npos);
  EXPECT_FALSE(keys_->CheckCarrier());
}

TEST_F(CallerLogoffTest, AHandedLineIsLeftUpForItsOwner) {
  session().alreadyConnected = true;
  LogOffCaller(session());
  // The session counts as over although the far end still sees carrier.
  EXPECT_FALSE(keys_->CheckCarrier());
  EXPECT_TRUE(pair_.b->Carrier());  // our DTR is still up: the owner hangs up
}

}  // namespace
}  // namespace quorim::node
