#include "node/message_display.h"

#include <gtest/gtest.h>

#include "node/reader_fixture.h"

namespace quorim::node {
namespace {

TEST(MessageDisplayLines, ControlLinesFilteringAndHighlight) {
  struct Case {
    std::string line;
    bool sysop;
    std::string search;
    bool shown;
    std::string out;
  } cases[] = {
      {"plain", false, "", true, "plain"},
      {"\x04PID: x", true, "", false, ""},                 // control lines: hidden from all
      {"\x04" "0PATH: 1/2", false, "", false, ""},         // the path line: the sysop only
      {"\x04" "0PATH: 1/2", true, "", true, "PATH: 1/2"},
      {"ends here\x04" "0", false, "", true, ""},
      // Decision: every entry's text is network text. Hostile sequences go, colours stay.
      {"\x1b[2J\x1b[10;10H\x1b]0;owned\x07" "red \x1b[31mtext\x03" "4!", false, "", true,
       "red \x1b[31mtext\x03" "4!"},
      {"say hello there", false, "HELLO", true, "say \x03" "6hello\x03" "0 there"},
      {"\x03" "2say \x03" "3hello", false, "HELLO", true, "\x03" "2say \x03" "3\x03" "6hello\x03" "3"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(PrepareTextLine(c.line, c.sysop, c.search, out), c.shown) << c.line;
    EXPECT_EQ(out, c.out) << c.line;
  }
}

class MessageDisplayTest : public ReaderFixture {};

TEST_F(MessageDisplayTest, PrivateEntriesShowOnlyToTheirPartiesAndTheSysop) {
  ctx_.currentDatabase.privateArea = 1;
  MessageHeader h;
  h.toUser = 5;
  h.toAddress = "77";
  h.fromUser = 4;
  h.fromAddress = "77";
  struct Case {
    int32_t user;
    int16_t level;
    bool may;
  } cases[] = {{5, 10, true}, {4, 10, true}, {6, 10, false}, {6, 250, true}};
  for (const Case& c : cases) {
    ctx_.userNumber = c.user;
    ctx_.currentUser.securityLevel = c.level;
    EXPECT_EQ(MayReadEntry(ctx_, h), c.may) << c.user;
  }
  h.toAddress = "12";  // user 5 of another system is someone else
  ctx_.userNumber = 5;
  ctx_.currentUser.securityLevel = 10;
  EXPECT_FALSE(MayReadEntry(ctx_, h));
  h.toUser = 0;  // public
  EXPECT_TRUE(MayReadEntry(ctx_, h));
  ctx_.currentDatabase.privateArea = 0;
  h.toUser = 9;
  EXPECT_TRUE(MayReadEntry(ctx_, h));
}

TEST_F(MessageDisplayTest, ALongTextShowsWholeWithItsColoursAndSearchFindsAnyWord) {
  AddUsers({{"Caller", 50}});
  LogOn(1);
  AddGroup("M", "Messages", 1, 1);
  AddBase("GENERAL", "M");
  std::string body(2044, 'a');
  body += " splitword\r\n\x1b]0;owned\x07\x1b[H\x03" "4coloured\r\n" + std::string(2950, 'b') + "\r\nthe end\r\n";
  AddEntry("GENERAL", From("Ann", 2, 1, "Long"), body);
  Select("M", 1);
  ctx_.header = Entry("GENERAL", 1);
  EXPECT_TRUE(ShowMessageText(session(), ""));
  const std::string seen = Sent();
  EXPECT_EQ(seen.find("\x03"), std::string::npos);  // the code became a colour
  EXPECT_NE(seen.find("coloured"), std::string::npos);
  EXPECT_EQ(seen.find("\x1b]"), std::string::npos);
  EXPECT_EQ(seen.find("\x1b[H"), std::string::npos);
  EXPECT_NE(seen.find("the end"), std::string::npos);
  EXPECT_TRUE(SearchMessageText(ctx_, "THE END"));
  EXPECT_TRUE(SearchMessageText(ctx_, "SPLITWORD"));  // Decision: the text is read whole  // across the old 2048-byte block edge
  EXPECT_FALSE(SearchMessageText(ctx_, "NOWHERE"));
}

}  // namespace
}  // namespace quorim::node
