/*
 * Checks what the console sends and which keys it reports, first through its text helpers and a
 * recording fake, then headless on pipes and interactive on a pty. The fixtures own the
 * descriptors, Opts hands them to OpenConsole, and ReadFd collects output from the far end. Where
 * time is measured, a TestClock is installed before the call under test, so time-outs pass without
 * real waiting. Type and the polls do wait in real time, because the kernel delivers pty bytes
 * outside that clock.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"

namespace quorim {
namespace {

namespace fs = std::filesystem;

// Takes what is there now and never waits for more: with O_NONBLOCK set, an empty pipe or pty ends
// the loop just as end-of-file does. The old flags go back afterwards because they belong to the
// open file, not to this call.
std::string ReadFd(int fd) {
  std::string s;
  char buf[4096];
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, n);
  }
  fcntl(fd, F_SETFL, flags);
  return s;
}

ConsoleOptions Opts(int in, int out, std::string log = "", bool headless = false) {
  ConsoleOptions o;
  o.in_fd = in;
  o.out_fd = out;
  o.log_path = std::move(log);
  o.force_headless = headless;
  return o;
}

TEST(Console, AttributeToSgr) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  // The low three bits are the foreground, 0x08 bold, 0x70 the background and 0x80 blink. The PC
  // counts blue as 1 and red as 4, ANSI the reverse: 0x4E is background 4, so 41, and 8 + 6, so
  // bold and 33. The leading 0 clears bold or blink left from before.
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x00, "\x1b[0;30;40m"},   {0x0F, "\x1b[0;1;37;40m"},
      {0x1F, "\x1b[0;1;37;44m"}, {0x4E, "\x1b[0;1;33;41m"}, {0x71, "\x1b[0;34;47m"},
      {0x02, "\x1b[0;32;40m"},   {0x03, "\x1b[0;36;40m"},   {0x05, "\x1b[0;35;40m"},
      {0x06, "\x1b[0;33;40m"},   {0x8C, "\x1b[0;1;5;31;40m"}, {0xF0, "\x1b[0;5;30;47m"},
      {0x3B, "\x1b[0;1;36;46m"}, {0x60, "\x1b[0;30;43m"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttributeToSgr(c.attr), c.sgr) << int(c.attr);
}

TEST(Console, RemovesEscapeSequences) {
  struct Case {
    std::string in, out;
  };
  // The OSC titles end in BEL in one case and in ESC backslash in the other. Literals are split
  // before 7 and 8 because a hex escape would swallow those digits.
  const Case cases[] = {
      {"\x1b[1;33mYes\x1b[0m", "Yes"},
      {"\x1b[2J\x1b[HTop\x1b[K", "Top"},
      {"\x1b[?25lx\x1b[?25h", "x"},
      {"\x1b]0;title\x07text", "text"},
      {"\x1b]2;t\x1b\\text", "text"},
      {"\x1b(Bplain\x1b" "7\x1b" "8", "plain"},
      {"a\x1b[12;5Hb\r\n", "ab\r\n"},
      {"\xc9\xcd\xbb", "\xc9\xcd\xbb"},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveAnsiSequences(c.in), c.out);
  // One stripper keeps its place between calls: the three pieces join to ESC[1;31m, and no part of
  // it may leak out as text.
  AnsiStripper split;
  EXPECT_EQ(split.Feed("one\x1b["), "one");
  EXPECT_EQ(split.Feed("1;3"), "");
  EXPECT_EQ(split.Feed("1mtwo"), "two");
}

TEST(Console, FakeConsoleRecordsWhatWasShown) {
  TestClock clock;
  ScopedTestClock use(&clock);
  FakeConsole c;
  c.ClearScreen();
  c.MoveCursor(3, 10);
  c.SetAttribute(0x1F);
  c.Write("Hello");
  c.ClearToEndOfLine();
  EXPECT_EQ(c.Output(), "\x1b[2J\x1b[H\x1b[3;10H\x1b[0;1;37;44mHello\x1b[K");
  EXPECT_EQ(c.Text(), "Hello");
  // ESC O P is F1, so the q behind it must come out as a key of its own.
  c.PushInput("\x1bOPq");
  c.PushKey(key::kDown);
  EXPECT_EQ(c.ReadKey(0), key::kF1);
  EXPECT_EQ(c.ReadKey(0), 'q');
  EXPECT_EQ(c.ReadKey(0), key::kDown);
  EXPECT_EQ(c.ReadKey(500), kNoKey);
  // Exactly 500: the three reads that found a key added nothing.
  EXPECT_EQ(clock.TotalSleptMs(), 500);
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(out_, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(in_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    // A test that closes an end itself sets it to -1, so the same number is not closed twice.
    for (int fd : {out_[0], out_[1], in_[0], in_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  int out_[2] = {-1, -1};
  int in_[2] = {-1, -1};
};

TEST_F(HeadlessTest, NeverBlocksAndWritesPlainText) {
  TestClock clock;
  ScopedTestClock use(&clock);
  ASSERT_EQ(write(in_[1], "keys", 4), 4);  // there are bytes, but no keys headless
  auto c = OpenConsole(Opts(in_[0], out_[1]));
  EXPECT_FALSE(c->Interactive());
  // A negative time-out would wait for ever on a terminal; here both reads return at once and the
  // clock stays at 0.
  EXPECT_EQ(c->ReadKey(-1), kNoKey);
  EXPECT_EQ(c->ReadKey(70000), kNoKey);
  EXPECT_EQ(clock.MonotonicMs(), 0);
  c->ClearScreen();
  c->SetAttribute(0x4E);
  c->Write("\xC9\xCD\xBB Box\a\r");
  // The sequence is cut between two writes, so the console has to remember the open ESC[ until 0m
  // arrives.
  c->Write("\nnext\x1b[");
  c->Write("0m\r\n");
  EXPECT_EQ(ReadFd(out_[0]), "\u2554\u2550\u2557 Box\nnext\n");
  EXPECT_EQ(c->Size().cols, 80);
}

TEST_F(HeadlessTest, DropsTextNobodyReads) {
  TestClock clock;
  ScopedTestClock use(&clock);
  int flags = fcntl(out_[1], F_GETFL);
  // Non-blocking only while filling, so that the loop ends at a full pipe instead of hanging.
  fcntl(out_[1], F_SETFL, flags | O_NONBLOCK);
  std::string block(4096, 'x');
  while (write(out_[1], block.data(), block.size()) > 0) {
  }
  fcntl(out_[1], F_SETFL, flags);  // blocking again, as stdout would be
  auto c = OpenConsole(Opts(in_[0], out_[1]));
  c->Write(std::string(100000, 'y'));  // returns although the pipe is full
  int64_t first = clock.MonotonicMs();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 2000);
  c->Write("more");  // stalled: dropped at once
  // No time passed, so the stall is remembered and the wait is not paid again for each write.
  EXPECT_EQ(clock.MonotonicMs(), first);
  ReadFd(out_[0]);
  c->Write("back");  // drained: text flows again
  // Exactly "back": neither the rest of the y block nor "more" was kept for later.
  EXPECT_EQ(ReadFd(out_[0]), "back");
}

TEST_F(HeadlessTest, ClosedOrBrokenOutputGoesToTheLog) {
  char tmpl[] = "/tmp/quorim-console-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  {
    int closed = out_[1];
    close(out_[1]);
    out_[1] = -1;
    auto c = OpenConsole(Opts(in_[0], closed, (dir / "closed.log").string()));
    c->Write("\x1b[1mto the log\x1b[0m\r\n");
  }
  {
    close(out_[0]);  // nobody reads: a write breaks with EPIPE, not SIGPIPE
    out_[0] = -1;
    // A fresh pipe, since the first block closed the old write end. With its read end closed too,
    // the descriptor is valid but writes to it fail.
    ASSERT_EQ(pipe2(out_, O_CLOEXEC), 0);
    close(out_[0]);
    out_[0] = -1;
    auto c = OpenConsole(Opts(in_[0], out_[1], (dir / "broken.log").string()));
    c->Write("after the break\r\n");
  }
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(read(dir / "closed.log"), "to the log\n");
  EXPECT_EQ(read(dir / "broken.log"), "after the break\n");
  fs::remove_all(dir);
}

class PtyConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An inherited setting would make even a pty headless.
    unsetenv("QUORIM_HEADLESS");
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // Sends bytes as typed and waits (really) until the console side has them.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // ReadKey(0) does not wait for typing, so the bytes must have arrived first. This needs the
    // console open already: in canonical mode the slave would not be readable before a whole line.
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyConsoleTest, RawKeysAndUtf8Output) {
  termios before{};
  tcgetattr(slave_, &before);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    auto c = OpenConsole(Opts(slave_, slave_));
    ASSERT_TRUE(c->Interactive());
    termios raw{};
    tcgetattr(slave_, &raw);
    // Without ICRNL, Enter stays 13 instead of turning into 10, which a later check relies on.
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & ICRNL);

    TestClock clock;
    ScopedTestClock use(&clock);
    EXPECT_EQ(c->ReadKey(0), kNoKey);
    Type("\x1bOP");
    EXPECT_EQ(c->ReadKey(0), key::kF1);
    // One burst holds three keys, so bytes left over from one ReadKey must serve the next. In the
    // sequence 15 means F5 and the modifier 5 is 1 + 4, Ctrl.
    Type("\x1b[15;5~a\r");
    EXPECT_EQ(c->ReadKey(0), FunctionKey(5, kModCtrl));
    EXPECT_EQ(c->ReadKey(0), 'a');
    EXPECT_EQ(c->ReadKey(0), 13);
    // A lone ESC is ESC once the short wait for more has passed.
    int64_t t0 = clock.MonotonicMs();
    Type("\x1b");
    EXPECT_EQ(c->ReadKey(0), key::kEsc);
    EXPECT_GE(clock.MonotonicMs() - t0, 50);
    // Nothing typed: the time-out passes on the clock.
    t0 = clock.MonotonicMs();
    EXPECT_EQ(c->ReadKey(3000), kNoKey);
    EXPECT_GE(clock.MonotonicMs() - t0, 3000);

    {
      ConsolePause pause;  // a program run for the sysop gets a normal terminal
      termios cooked{};
      tcgetattr(slave_, &cooked);
      EXPECT_TRUE(cooked.c_lflag & ICANON);
    }
    tcgetattr(slave_, &raw);
    EXPECT_FALSE(raw.c_lflag & ICANON);

    c->Write("\xC9\xCD\xBB\x1b[1;33m!");
    // ReadFd does not wait, so the output must have reached the master first.
    pollfd p{master_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(ReadFd(master_), "\u2554\u2550\u2557\x1b[1;33m!");
  }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(PtyConsoleTest, ProgramsRunOnTheTerminalSeeItCooked) {
  char tmpl[] = "/tmp/quorim-console-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path log = fs::path(tmpl) / "stty.log";
  auto c = OpenConsole(Opts(slave_, slave_));
  ProcessOptions opt;
  opt.log_path = log;
  std::string name = ptsname(master_);
  // No ConsolePause here: RunShell itself has to give the terminal back its normal mode and make
  // it raw again.
  ASSERT_EQ(RunShell("stty -F " + ShellQuote(name) + " -a", opt), 0);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  // The leading space matters: stty prints "-icanon" when the mode is off, which also contains
  // "icanon".
  EXPECT_NE(ss.str().find(" icanon"), std::string::npos) << ss.str();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_FALSE(after.c_lflag & ICANON);  // raw again for the console
  fs::remove_all(tmpl);
}

TEST_F(PtyConsoleTest, HeadlessWhenAskedFor) {
  setenv("QUORIM_HEADLESS", "1", 1);
  EXPECT_TRUE(ConsoleIsHeadless(slave_, slave_));
  unsetenv("QUORIM_HEADLESS");
  EXPECT_FALSE(ConsoleIsHeadless(slave_, slave_));
  EXPECT_FALSE(OpenConsole(Opts(slave_, slave_, "", true))->Interactive());
}

}  // namespace
}  // namespace quorim
