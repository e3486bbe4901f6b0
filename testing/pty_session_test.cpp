/*
 * Runs real programs on a pseudo-terminal: a shell to check the session's own waiting, output and
 * exit status, and the console probe to check key decoding, terminal modes and headless output. A
 * test that talks to a program first waits for text showing that it has got far enough, and only
 * then types or sends a signal. Because a wait searches only after the previous match, the
 * expected texts must follow the order in which the program prints them.
 */
#include "testing/pty_session.h"

#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace quorim::testing {
namespace {

const std::string kProbe = std::string(QUORIM_BIN_DIR) + "/quorim_console_probe";

bool Canonical(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ICANON) != 0;
}

TEST(PtySession, TypesAndReadsTheScreen) {
  PtySession s;
  ASSERT_TRUE(s.Start({"/bin/sh", "-c", "printf 'name? '; read l; printf '\\033[1mgot:%s\\033[0m\\n' \"$l\""}));
  ASSERT_TRUE(s.WaitFor("name? "));
  // Enter sends CR; the terminal's default input mode turns it into the newline that ends the
  // shell's read.
  ASSERT_TRUE(s.Type("Sysop\r"));
  EXPECT_TRUE(s.WaitFor("got:Sysop\n"));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_NE(s.Raw().find("\x1b[1m"), std::string::npos);
  EXPECT_EQ(s.Text().find('\x1b'), std::string::npos);
  EXPECT_FALSE(s.WaitFor("got:Sysop", 100));  // already matched; nothing more comes
}

TEST(PtySession, ReportsWhatCannotStart) {
  PtySession s;
  EXPECT_FALSE(s.Start({"/no/such/program"}));
  EXPECT_FALSE(s.Running());
}

TEST(PtySession, XtermBytesDecodeBack) {
  const int keys[] = {key::kF1, FunctionKey(4), FunctionKey(10), key::kShiftF1, FunctionKey(7, kModShift),
                      key::kCtrlF1, FunctionKey(10, kModCtrl), key::kAltF1, FunctionKey(5, kModAlt),
                      key::kHome, key::kUp, key::kPgUp, key::kLeft, key::kRight, key::kEnd, key::kDown,
                      key::kPgDn, key::kIns, key::kDel, key::kShiftTab, key::kCtrlLeft, key::kCtrlPgUp,
                      AltKey('x'), 'a', 13};
  // The whole vector is compared, so a sequence that falls apart into ESC and loose characters
  // fails too.
  for (int k : keys) EXPECT_EQ(DecodeKeys(XtermKeyBytes(k)), std::vector<int>{k}) << KeyName(k);
}

TEST(ConsoleOnAPty, KeysArriveAsPcKeys) {
  PtySession s;
  ASSERT_TRUE(s.Start({kProbe}));
  ASSERT_TRUE(s.WaitFor("ready"));
  EXPECT_NE(s.Text().find("\u2554\u2550\u2550\u2557"), std::string::npos);
  EXPECT_FALSE(Canonical(s.master_fd()));
  struct Case {
    std::string bytes;
    const char* shown;
  };
  // The last two rows check translation as well: 0x7F is expected as 8, and the UTF-8 pair C3 A9
  // as 130, the CP437 code of that letter.
  const Case cases[] = {
      {XtermKeyBytes(key::kF1), "key F1"},
      {XtermKeyBytes(key::kShiftF1), "key Shift-F1"},
      {XtermKeyBytes(FunctionKey(10, kModCtrl)), "key Ctrl-F10"},
      {XtermKeyBytes(FunctionKey(3, kModAlt)), "key Alt-F3"},
      {"\x1b[[B", "key F2"},        // Linux console
      {"\x1b[25~", "key Shift-F3"},  // Linux console
      {XtermKeyBytes(key::kUp), "key Up"},
      {XtermKeyBytes(key::kPgDn), "key PgDn"},
      {XtermKeyBytes(key::kDel), "key Del"},
      {"\x1b", "key ESC"},
      {"\x7f", "key #8"},
      {"\xc3\xa9", "key #130"},
  };
  // Waiting for each answer before typing on keeps the lone ESC from running together with the
  // bytes of the next case.
  for (const Case& c : cases) {
    ASSERT_TRUE(s.Type(c.bytes));
    EXPECT_TRUE(s.WaitFor(c.shown)) << c.shown;
  }
  ASSERT_TRUE(s.Type("q"));
  EXPECT_TRUE(s.WaitFor("bye"));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(Canonical(s.master_fd()));  // the terminal is back as it was
}

TEST(ConsoleOnAPty, TerminalRestoredOnSignal) {
  PtySession s;
  ASSERT_TRUE(s.Start({kProbe}));
  ASSERT_TRUE(s.WaitFor("ready"));
  // Without this check the last one would prove nothing, as it also holds for a terminal whose
  // mode was never changed.
  EXPECT_FALSE(Canonical(s.master_fd()));
  kill(s.pid(), SIGTERM);
  EXPECT_EQ(s.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(Canonical(s.master_fd()));
}

TEST(ConsoleOnAPty, HeadlessByRequest) {
  PtySession s;
  PtySession::Options opt;
  opt.env = {{"QUORIM_HEADLESS", "1"}};
  ASSERT_TRUE(s.Start({kProbe}, opt));
  EXPECT_TRUE(s.WaitFor("headless"));
  EXPECT_EQ(s.Wait(), 0);
  // Looked for in Raw, because Text has its escape sequences removed in any case.
  EXPECT_EQ(s.Raw().find('\x1b'), std::string::npos);
  EXPECT_NE(s.Text().find("\u2554"), std::string::npos);
}

}  // namespace
}  // namespace quorim::testing
