/*
 * Runs ListCallers over an eight-line and a three-line file and looks for heading prompts and
 * names in what was sent. Sent() has to give just the output since its last call, or names from an
 * earlier listing would spoil the checks for absence.
 */
#include "node/caller_list.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class CallerListTest : public AccountFixture {};

TEST_F(CallerListTest, ShowsBothListsWholeOrTheirLastLines) {
  std::string callers, net;
  for (int i = 1; i <= 8; ++i) callers += "caller" + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 3; ++i) net += "system" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(RewriteFile(ctx_.dataDir + "CALLERS.LST", callers));
  ASSERT_TRUE(RewriteFile(ctx_.dataDir + "NETCALLS.LST", net));
  ListCallers(session(), 0);
  std::string seen = Sent();
  EXPECT_NE(seen.find("<154>"), std::string::npos);
  EXPECT_NE(seen.find("caller1"), std::string::npos);
  EXPECT_NE(seen.find("<413>"), std::string::npos);
  EXPECT_NE(seen.find("system1"), std::string::npos);

  // The %s makes the line count visible in the heading.
  SetPrompt(155, "last %s");
  ListCallers(session(), 5);
  seen = Sent();
  EXPECT_NE(seen.find("last 5"), std::string::npos);
  // The tail of 5 out of 8 begins at caller4, so caller3 is the nearest line that must be missing.
  EXPECT_EQ(seen.find("caller3"), std::string::npos);
  EXPECT_NE(seen.find("caller4"), std::string::npos);
  EXPECT_NE(seen.find("caller8"), std::string::npos);
  EXPECT_NE(seen.find("<413>"), std::string::npos);  // 3 lines: the whole list
  EXPECT_NE(seen.find("system1"), std::string::npos);

  ASSERT_TRUE(RewriteFile(ctx_.dataDir + "NETCALLS.LST", ""));
  ListCallers(session(), 0);
  EXPECT_EQ(Sent().find("<413>"), std::string::npos);
}

}  // namespace
}  // namespace quorim::node
