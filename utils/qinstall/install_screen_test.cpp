/*
 * Tests the installer's screens at two levels. The drawing, list and line input tests run on a
 * FakeConsole, whose output ScreenOf turns into a screen to be read by row and column. The others
 * start the built qinstall program, mostly on a pseudo-terminal, where each prompt is awaited
 * before the next keys are typed. They use the source tree's dist folder and work in a temporary
 * tree, so the built program must exist first.
 */
#include "utils/qinstall/install_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "testing/pty_session.h"
#include "testing/screen_model.h"
#include "testing/temp_tree.h"

namespace quorim::install {
namespace {
namespace fs = std::filesystem;
using quorim::testing::PtySession;
using quorim::testing::ScreenOf;
using quorim::testing::TempTree;

TEST(InstallScreen, BoxOfLineCharacters) {
  FakeConsole c;
  DrawBox(c, 1, 8);
  auto screen = ScreenOf(c);
  // DrawBox writes CP437 bytes, and the screen holds their Unicode forms: 0xDA becomes U+250C.
  EXPECT_EQ(screen.CharAt(1, 1), U'\u250C');
  EXPECT_EQ(screen.CharAt(1, 2), U'\u2500');
  EXPECT_EQ(screen.CharAt(1, 80), U'\u2510');
  EXPECT_EQ(screen.CharAt(5, 1), U'\u2502');
  EXPECT_EQ(screen.CharAt(5, 80), U'\u2502');
  EXPECT_EQ(screen.CharAt(8, 1), U'\u2514');
  EXPECT_EQ(screen.CharAt(8, 80), U'\u2518');
  // Nothing may spill below the bottom edge.
  EXPECT_EQ(screen.Row(9), "");
}

TEST(InstallScreen, ListKeepsTheLast22LinesInsideTheBox) {
  FakeConsole c;
  DrawBox(c, 1, 24);
  ProgressList list(c);
  for (int i = 1; i <= 25; ++i)
    list.Add("Line " + std::to_string(i) + (i == 25 ? std::string(100, 'x') : ""));
  auto screen = ScreenOf(c);
  EXPECT_EQ(list.lines().size(), ProgressList::kRows);
  EXPECT_EQ(screen.Row(2).substr(0, 10), "\u2502 Line 4");  // 1 to 3 scrolled out
  EXPECT_EQ(screen.Row(22).substr(0, 11), "\u2502 Line 24");
  EXPECT_EQ(screen.CharAt(23, 3), U'L');
  EXPECT_EQ(screen.CharAt(23, 80), U'\u2502');  // a long line is cut at the box
  EXPECT_EQ(screen.CharAt(24, 1), U'\u2514');
}

TEST(InstallScreen, LineInputEchoesMasksAndEdits) {
  FakeConsole c;
  // The literal is split because \x7fc would be read as a single hex escape.
  c.PushInput("ab\x7f" "c\r");
  EXPECT_EQ(ReadConsoleLine(c, 10, false), "ac");
  EXPECT_EQ(c.Text().substr(0, 2), "ab");
  c.ClearOutput();
  c.PushInput("pw12345\r");
  // The last three digits exceed the maximum of 4 and are dropped, yet Enter still ends the line.
  EXPECT_EQ(ReadConsoleLine(c, 4, true), "pw12");
  EXPECT_EQ(c.Output(), "****");  // never the password itself
  c.PushInput("x");
  c.PushKey(key::kEsc);
  // Esc gives up the typed x as well, unlike the end of the keys below, which gives nullopt.
  EXPECT_EQ(ReadConsoleLine(c, 4, false), "");
  EXPECT_EQ(ReadConsoleLine(c, 4, false), std::nullopt);  // no more keys
}

TEST(InstallScreen, HeadlessMenuSaysHowToScriptIt) {
  FakeConsole c;
  c.SetInteractive(false);
  // The folder need not exist: RunMenu returns before it looks at its options.
  EXPECT_EQ(RunMenu(c, MenuOptions{"dist"}), 2);
  EXPECT_NE(c.Text().find("qinstall --unattended"), std::string::npos);
}

// The real program on a terminal, as the sysop uses it.
class InstallerOnTerminal : public ::testing::Test {
 protected:
  void Start() {
    ASSERT_TRUE(s_.Start({kQinstall, "--dist", std::string(QUORIM_SOURCE_DIR) + "/dist"}));
    ASSERT_TRUE(s_.WaitFor("Q) Quit"));
  }
  const std::string kQinstall = std::string(QUORIM_BIN_DIR) + "/qinstall";
  TempTree tree_;
  PtySession s_;
};

// The three runs build on each other: the upgrade needs the syspaths.cfg that the new installation
// writes, and the last run only quits.
TEST_F(InstallerOnTerminal, NewInstallationThenUpgradeThenQuit) {
  // Mixed case on purpose, to show that the path is not changed to upper or lower case.
  const std::string main = tree_.Path("Srv/Bbs").string();
  Start();
  const auto& menu = s_.Screen();
  EXPECT_EQ(menu.CharAt(1, 1), U'\u250C');
  EXPECT_EQ(menu.CharAt(8, 80), U'\u2518');
  EXPECT_EQ(menu.Row(3).find("Quorim 2.00 Official for Linux"), 21u + 2);  // after a 3-byte box line
  // Row 13 lies below the box, so bytes and columns agree: column 24 is offset 23.
  EXPECT_EQ(menu.Row(13).find("1) Set-Up New Installation"), 23u);
  EXPECT_EQ(menu.AttributeAt(13, 24), kMenuColor);
  EXPECT_EQ(menu.AttributeAt(3, 22), kTitleColor);

  s_.Type("1");
  ASSERT_TRUE(s_.WaitFor("Install To: "));
  s_.Type(main + "\r");
  ASSERT_TRUE(s_.WaitFor("Sysop's Name [Sysop]: "));
  s_.Type("Ada\r");
  ASSERT_TRUE(s_.WaitFor("Sysop's Password: "));
  // The same short password is typed twice, so the length check refuses it and not the comparison.
  s_.Type("ab\r");
  ASSERT_TRUE(s_.WaitFor("Once More: "));
  s_.Type("ab\r");
  ASSERT_TRUE(s_.WaitFor("at least 3 characters"));
  ASSERT_TRUE(s_.WaitFor("Sysop's Password: "));
  s_.Type("secret1\r");
  ASSERT_TRUE(s_.WaitFor("Once More: "));
  s_.Type("secret1\r");
  ASSERT_TRUE(s_.WaitFor("Installation Complete", 120000));
  EXPECT_EQ(s_.Wait(), 0);
  EXPECT_EQ(s_.Screen().Row(12).find("Installation Complete"), 28u);
  // The password is echoed as stars, so its text may not turn up in what the terminal received.
  EXPECT_EQ(s_.Text().find("secret1"), std::string::npos);
  // The copy screen's list named each group as it ran; the path kept its case.
  EXPECT_NE(s_.Text().find("Default String Files DEFAULT.* --> " + main + "/TXT"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(main + "/syspaths.cfg"));
  EXPECT_TRUE(fs::exists(main + "/ARCS.CFG"));
  EXPECT_TRUE(fs::exists(main + "/DATA/USERFILE.DAT"));

  PtySession up;
  ASSERT_TRUE(up.Start({kQinstall, "--dist", std::string(QUORIM_SOURCE_DIR) + "/dist"}));
  ASSERT_TRUE(up.WaitFor("Q) Quit"));
  // An upgrade asks no account questions; the copying starts right after the path.
  up.Type("2");
  ASSERT_TRUE(up.WaitFor("Install To: "));
  up.Type(main + "\r");
  ASSERT_TRUE(up.WaitFor("Installation Complete", 60000));
  EXPECT_EQ(up.Wait(), 0);

  PtySession quit;
  ASSERT_TRUE(quit.Start({kQinstall, "--dist", std::string(QUORIM_SOURCE_DIR) + "/dist"}));
  ASSERT_TRUE(quit.WaitFor("Q) Quit"));
  // A small q counts as Q.
  quit.Type("q");
  EXPECT_EQ(quit.Wait(), 0);
}

// Covers two ways back to the menu: an empty target, which gives no reason, and an upgrade of a
// folder without a system paths file, which shows one.
TEST_F(InstallerOnTerminal, EmptyAnswerAndMissingInstallationGoBackToTheMenu) {
  Start();
  s_.Type("2");
  ASSERT_TRUE(s_.WaitFor("Install To: "));
  s_.Type("\r");
  ASSERT_TRUE(s_.WaitFor("Q) Quit"));
  s_.Type("2");
  ASSERT_TRUE(s_.WaitFor("Install To: "));
  s_.Type(tree_.root().string() + "\r");
  ASSERT_TRUE(s_.WaitFor("Q) Quit"));  // the menu again, with why below it
  ASSERT_TRUE(s_.WaitFor("no installation in " + tree_.root().string()));
  // The refused upgrade ended before the copying, so it left nothing behind.
  EXPECT_TRUE(fs::is_empty(tree_.root()));
  s_.Type("Q");
  EXPECT_EQ(s_.Wait(), 0);
}

TEST_F(InstallerOnTerminal, WithoutATerminalTheMenuDoesNotWait) {
  const std::string out = tree_.Path("out").string();
  // With standard input from /dev/null and output to a file there is no terminal, so the program
  // must end by itself with code 2.
  EXPECT_EQ(RunShell(ShellQuote(kQinstall) + " </dev/null >" + ShellQuote(out) + " 2>&1"), 2);
  std::string text;
  ASSERT_TRUE(ReadFile(out, text));
  EXPECT_NE(text.find("--unattended"), std::string::npos);
}

}  // namespace
}  // namespace quorim::install
