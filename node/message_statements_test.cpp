/*
 * Runs statements by name through one logged-on session and checks the effect of each, from a
 * saved post to the caller list. The steps build on each other: the scan needs the post, and the
 * new-message run needs the scan before it.
 */
#include "node/message_statements.h"

#include <gtest/gtest.h>

#include "node/reader_fixture.h"

namespace quorim::node {
namespace {

class MessageStatementTest : public ReaderFixture {};

TEST_F(MessageStatementTest, TheReadingStatementsRunTheirProceduresAndOthersAreLeft) {
  AddUsers({{"Caller", 50}});
  LogOn(1);
  AddGroup("M", "Messages", 1, 1);
  AddBase("GENERAL", "M");
  Select("M", 1);
  Type("Hi\r" "text\r" "/S\r");
  EXPECT_TRUE(RunMessageStatement(session(), sel_, "POST", "M"));
  ASSERT_EQ(Count("GENERAL"), 1);
  EXPECT_EQ(Entry("GENERAL", 1).title, "Hi");
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));

  Type("Q");
  // Lower case on purpose, since names match in any case.
  EXPECT_TRUE(RunMessageStatement(session(), sel_, "scanmsg", "M"));
  EXPECT_NE(Sent().find("Hi"), std::string::npos);
  Type("N");  // this group only: the scan already read everything
  EXPECT_TRUE(RunMessageStatement(session(), sel_, "READNEWMSG", "M"));
  const std::string seen = Sent();
  EXPECT_NE(seen.find("<196>"), std::string::npos);
  EXPECT_NE(seen.find("<197>"), std::string::npos);  // nothing new
  EXPECT_EQ(Pointer("GENERAL"), 1);

  ASSERT_TRUE(RewriteFile(ctx_.dataDir + "CALLERS.LST", "a\r\nb\r\nc\r\n"));
  SetPrompt(155, "last %s");
  EXPECT_TRUE(RunMessageStatement(session(), sel_, "LISTCALLERS 2", "M"));
  // The argument must arrive as the number 2, although the list holds three lines.
  EXPECT_NE(Sent().find("last 2"), std::string::npos);

  // An unknown name is refused and takes no key.
  EXPECT_FALSE(RunMessageStatement(session(), sel_, "SETEMAIL", "M"));
  EXPECT_TRUE(session().keys.CheckCarrier());
}

}  // namespace
}  // namespace quorim::node
