/*
 * Checks the screen model with output from a fake console, with bytes fed directly and with a
 * shell on a pseudo-terminal. Most expectations compare whole rows or the whole text, so a stray
 * character fails them too.
 */
#include "testing/screen_model.h"

#include <gtest/gtest.h>

#include "testing/pty_session.h"

namespace quorim::testing {
namespace {

TEST(ScreenModel, PanelDrawnWithCursorMovesAndColours) {
  FakeConsole c;
  c.SetAttribute(0x07);
  c.ClearScreen();
  c.Write("\xC9\xCD\xCD\xBB\r\n\xBA  \xBA\r\n");
  c.MoveCursor(2, 2);
  c.SetAttribute(0x4E);
  c.Write("OK");
  c.MoveCursor(25, 1);
  c.SetAttribute(0x1F);
  c.Write("Status line");
  c.ClearToEndOfLine();
  ScreenModel m = ScreenOf(c);
  EXPECT_EQ(m.Row(1), "\u2554\u2550\u2550\u2557");
  EXPECT_EQ(m.Row(2), "\u2551OK\u2551");
  EXPECT_EQ(m.Row(25), "Status line");
  EXPECT_EQ(m.AttributeAt(2, 2), 0x4E);
  EXPECT_EQ(m.AttributeAt(2, 1), 0x07);
  EXPECT_EQ(m.AttributeAt(25, 80), 0x1F);  // erased with the current colour
  EXPECT_EQ(m.CursorRow(), 25);
  EXPECT_EQ(m.CursorCol(), 12);
  EXPECT_EQ(m.CharAt(1, 1), U'\u2554');
}

TEST(ScreenModel, EveryAttributeSurvivesItsSgr) {
  for (int a = 0; a < 256; ++a) {
    // A new model for each value keeps one attribute's bits from leaking into the next.
    ScreenModel m;
    m.FeedCp437(AttributeToSgr(static_cast<uint8_t>(a)) + "x");
    EXPECT_EQ(m.AttributeAt(1, 1), a) << a;
  }
}

TEST(ScreenModel, WrapsScrollsAndErases) {
  ScreenModel m(3, 10);
  // AB wraps to row 2 and line3 takes row 3, so the last line feed scrolls the digits away.
  m.FeedCp437("0123456789AB\r\nline3\r\nline4");
  EXPECT_EQ(m.Text(), "AB\nline3\nline4\n");
  // After xy the cursor is at column 5 of row 2; one up and two right put z at column 7 of row 1.
  m.FeedCp437("\x1b[1;1H\x1b[K\x1b[2;3Hxy\x1b[A\x1b[2Cz");
  EXPECT_EQ(m.Text(), "      z\nlixy3\nline4\n");
  m.FeedCp437("\x1b[s\x1b[3;1H\x1b[2K\x1b[u!");
  EXPECT_EQ(m.Text(), "      z!\nlixy3\n");
  m.FeedCp437("\x1b[2J");
  EXPECT_EQ(m.Text(), "");
  EXPECT_EQ(m.CursorRow(), 1);
  m.FeedCp437("a\tb\bc");
  EXPECT_EQ(m.Row(1), "a       c");
}

TEST(ScreenModel, TerminalBytesAndSplitSequences) {
  ScreenModel m;
  m.FeedUtf8("\xe2\x95");
  m.FeedUtf8("\x94 \x1b[1;");
  m.FeedUtf8("31mred\x1b]0;title\x07");
  EXPECT_EQ(m.Row(1), "\u2554 red");
  // PC red is 4, and bright adds 8.
  EXPECT_EQ(m.AttributeAt(1, 3), 0x0C);
}

TEST(ScreenModel, PtySessionKeepsTheScreen) {
  PtySession s;
  ASSERT_TRUE(s.Start({"/bin/sh", "-c", "printf '\\033[2J\\033[5;10H\\033[1;32mhere\\033[0m'"}));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(s.Screen().Row(5), "         here");
  EXPECT_EQ(s.Screen().AttributeAt(5, 10), 0x0A);
}

}  // namespace
}  // namespace quorim::testing
