#include "node/line_editor.h"

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "node/message_buffer.h"
#include "node/reader_fixture.h"

namespace quorim::node {
namespace {

class LineEditorTest : public ReaderFixture {
 protected:
  std::string Buffer() {
    std::string bytes;
    if (!ReadFile(MessageBufferPath(ctx_), bytes)) return "<none>";
    return bytes;
  }
};

TEST_F(LineEditorTest, CommandsInsertListReplaceAndSave) {
  AddUsers({{"Caller", 50}});
  LogOn(1);
  ClearMessageBuffer(ctx_);
  Type("Hello there\r" "say HELLO again\r" "/c\r" "hello\r" "bye\r" "/L\r" "/S\r");
  EXPECT_EQ(EditMessage(session(), "Title"), "S");
  // The loaded empty line stays first; only the first HELLO, once, changed.
  EXPECT_EQ(Buffer(), "\r\nbye there\r\nsay HELLO again\r\n");
  const std::string seen = Sent();
  EXPECT_NE(seen.find("<31>"), std::string::npos);
  EXPECT_NE(seen.find("<33>"), std::string::npos);
  EXPECT_NE(seen.find("bye there\r\n"), std::string::npos);  // the listing

  // /N empties, an immediate /S of nothing saves nothing.
  Type("/n\r" "/s\r");
  EXPECT_EQ(EditMessage(session(), "Title"), "A");
  EXPECT_EQ(GetFileSize(MessageBufferPath(ctx_)), 0);
}

TEST_F(LineEditorTest, AbortAndADroppedLineLeaveNothingToSave) {
  AddUsers({{"Caller", 50}});
  LogOn(1);
  ClearMessageBuffer(ctx_);
  Type("a line\r" "/A\r");
  EXPECT_EQ(EditMessage(session(), "T"), "A");
  EXPECT_EQ(Buffer(), "<none>");

  // Decision: the caller goes mid-text, and what was typed is never a message.
  ClearMessageBuffer(ctx_);
  Type("half a thought\r" "and");
  EXPECT_EQ(EditMessage(session(), "T"), "A");
  EXPECT_EQ(Buffer(), "<none>");
}

TEST_F(LineEditorTest, ABufferTooLargeToEditIsLeftAsItWas) {
  // Decision: editing never writes back a text it could not load whole.
  AddUsers({{"Caller", 50}});
  LogOn(1);
  std::string big;
  for (int i = 0; i < 250; ++i) big += "line\r\n";
  ASSERT_TRUE(RewriteFile(MessageBufferPath(ctx_), big));
  Type("/S\r");
  EXPECT_EQ(EditMessage(session(), "T"), "A");
  EXPECT_EQ(Buffer(), big);
  EXPECT_NE(Sent().find("<35>"), std::string::npos);
}

TEST_F(LineEditorTest, TheLineLimitRefusesTheTwoHundredAndFirstLine) {
  AddUsers({{"Caller", 50}});
  LogOn(1);
  ClearMessageBuffer(ctx_);
  std::string keys;
  for (int i = 0; i < 200; ++i) keys += "x\r";
  Type(keys + "/S\r");
  EXPECT_EQ(EditMessage(session(), "T"), "S");
  const std::string text = Buffer();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_NE(Sent().find("<36>"), std::string::npos);
}

// Decision: a colour code whose character is a control character is dropped.
TEST(QuoteLines, KeepColoursDropControlsAndCutAtSeventySevenVisible) {
  EXPECT_EQ(CleanQuoteLine("\x03\x1b[2Jx\x03" "4ok\a"), "[2Jx\x03" "4ok");
  EXPECT_EQ(CleanQuoteLine("\x03" "1" + std::string(80, 'a')), "\x03" "1" + std::string(77, 'a'));
}

TEST_F(LineEditorTest, QuotingPicksLinesSkipsBlanksStopsAtFifteenAndRestarts) {
  AddUsers({{"Caller", 50}});
  LogOn(1);
  AddGroup("M", "Messages", 1, 1);
  AddBase("GENERAL", "M");
  std::string body;
  for (int i = 1; i <= 20; ++i) body += "line " + std::to_string(i) + "\r\n\r\n";
  AddEntry("GENERAL", From("Ann", 2, 1, "Hi"), body);
  Select("M", 1);
  ctx_.header = Entry("GENERAL", 1);

  // A S A on page 1, R forgets them, then A on every line: 15 and done.
  Type("ASAR" + std::string(20, 'A'));
  QuoteMessage(session(), "Re: Hi");
  std::string bytes;
  ASSERT_TRUE(ReadFile(MessageBufferPath(ctx_), bytes));
  const std::vector<std::string> lines = SplitLines(bytes);
  ASSERT_EQ(lines.size(), 2u + 15u + 1u);
  EXPECT_EQ(lines[0], "Re: Hi");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], "\x03" "5>\x03" "0 line 1");
  EXPECT_EQ(lines[16], "\x03" "5>\x03" "0 line 15");
  EXPECT_EQ(lines[17], "");
}

}  // namespace
}  // namespace quorim::node
