#include "xfer/txy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/records/channel_status.h"
#include "common/records/user_record.h"
#include "platform/clock.h"
#include "platform/memory_line.h"
#include "testing/temp_tree.h"
#include "xfer/status_window.h"
#include "xfer/zmodem.h"

namespace quorim::xfer {
namespace {

using quorim::testing::TempTree;

// Records which engine ran with which argument.
class FakeEngine : public Engine {
 public:
  explicit FakeEngine(std::vector<std::string>* calls) : calls_(calls) {}
  void Run(ProtocolCode code, const std::string& argument, TransferSession& s) override {
    calls_->push_back(std::string(ProtocolCodeText(code)) + " " + argument + " speed=" +
                      std::to_string(s.options.connect_speed) + (s.options.resume ? " resume" : ""));
  }
  std::vector<std::string>* calls_;
};

class TxyFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTesting(&clock_);
    rec::RecordFile control;
    ASSERT_TRUE(OpenChannelStatusFile(t_.root().string() + "/", 8, control).ok());
    ChannelStatus with_user = BlankChannelStatus();
    with_user.speed = 28800;
    with_user.userNumber = 1;
    ASSERT_TRUE(WriteChannelStatus(control, 2, with_user).ok());
    ChannelStatus idle = BlankChannelStatus();
    idle.speed = 9600;
    ASSERT_TRUE(WriteChannelStatus(control, 3, idle).ok());
    rec::RecordFile users;
    ASSERT_TRUE(OpenUserFile(t_.root().string() + "/", users).ok());
    UserRecord u;
    u.handle = "SYSOP";
    u.realName = "Ann Example";
    u.securityLevel = 255;
    u.dailyTimeLimit = 60;
    ASSERT_EQ(users.Append(u), 1);
    ctx_.line = pair_.a.get();
    ctx_.control_dir = t_.root().string() + "/";
    ctx_.data_dir = t_.root().string() + "/";
    ctx_.message = [this](const std::string& m) { messages_.push_back(m); };
    ctx_.zmodem = [this] { return std::make_unique<FakeEngine>(&calls_); };
    ctx_.xymodem = [this] { return std::make_unique<FakeEngine>(&calls_); };
  }
  void TearDown() override { SetClockForTesting(nullptr); }

  int Run(std::vector<std::string> words) {
    TxyCommand cmd = ParseTxyCommandLine(words);
    ChannelSetup setup = SetUpChannel(cmd, ctx_);
    user_line_ = setup.user_line;
    return RunTxy(cmd, ctx_, setup);
  }

  TestClock clock_;
  TempTree t_;
  MemoryLinePair pair_ = MemoryLinePair::Make();
  TxyContext ctx_;
  std::vector<std::string> calls_, messages_;
  std::string user_line_;
};

TEST_F(TxyFrameTest, SetUpFromTheChannelRecord) {
  EXPECT_EQ(Run({"2", "/R", "-ZR", "/in/"}), 0);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], "-ZR /in/ speed=28800 resume");
  EXPECT_EQ(user_line_, "User=1 SYSOP Ann Example 255 60 28800");
  // No caller on channel 3: nothing runs, and txy says why (decision: a
  // transfer that cannot start is reported, not silent).
  EXPECT_EQ(Run({"3", "-ZS", "x"}), 1);
  EXPECT_EQ(calls_.size(), 1u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("No caller on channel 3"), std::string::npos) << messages_[0];
  messages_.clear();
  // /N needs no caller; /S reads no record at all.
  EXPECT_EQ(Run({"3", "/N", "-XS", "x"}), 0);
  EXPECT_EQ(Run({"3", "/S", "-YR"}), 0);
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[1], "-XS x speed=9600");
  EXPECT_EQ(calls_[2], "-YR ./ speed=0");
  // A channel beyond control.dat's records without /N: no caller.
  EXPECT_EQ(Run({"900", "-ZS", "x"}), 1);
  EXPECT_EQ(calls_.size(), 3u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("No channel record for channel 900"), std::string::npos)
      << messages_[0];
}

TEST_F(TxyFrameTest, UsageErrorsAreShownAndNothingRuns) {
  EXPECT_EQ(Run({"2", "-QQ", "x"}), 1);
  EXPECT_EQ(Run({"2", "-ZS"}), 1);
  EXPECT_EQ(Run({"2000", "-ZS", "x"}), 1);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(messages_, (std::vector<std::string>{"Unknown Command", "Filename or Pathname missing",
                                                 "Channel must be 1 to 1024"}));
}

TEST_F(TxyFrameTest, ResultLinesGoToDszlogOnlyWhenSet) {
  // The real engines, on the real clock: three listed files, one missing
  // and one empty entry.
  SetClockForTesting(nullptr);
  ctx_.zmodem = nullptr;
  t_.Write("tx/a.bin", std::string(3000, 'a'));
  t_.Write("tx/b.bin", "b");
  t_.Write("tx/c.bin", std::string(70000, 'c'));
  t_.Write("tx/empty.bin", "");
  t_.Write("list", t_.Path("tx/a.bin").string() + "\n" + t_.Path("tx/missing").string() + "\n" +
                       t_.Path("tx/b.bin").string() + "\n" + t_.Path("tx/empty.bin").string() +
                       "\n" + t_.Path("tx/c.bin").string() + "\n");
  t_.MakeDir("rx");
  for (bool with_log : {true, false}) {
    t_.MakeDir("rx");
    std::filesystem::remove_all(t_.Path("rx"));
    t_.MakeDir("rx");
    MemoryLinePair pair = MemoryLinePair::Make();
    ctx_.line = pair.a.get();
    ctx_.dszlog = with_log ? t_.Path("DSZLOG.3").string() : "";
    ctx_.debug_log = t_.Path("debug.txy").string();
    StatusView view;
    TransferLog rlog;
    TransferSession rs(*pair.b, view, rlog);
    std::thread peer([&] { ZmodemReceive(rs, t_.Path("rx").string() + "/"); });
    EXPECT_EQ(Run({"3", "/N", "-ZS", "@" + t_.Path("list").string()}), 0);
    peer.join();
    EXPECT_EQ(t_.Read("rx/c.bin"), std::string(70000, 'c'));
    EXPECT_EQ(rlog.written().size(), 3u);
  }
  auto lines = ParseTransferLog(t_.Read("DSZLOG.3"));
  ASSERT_EQ(lines.size(), 3u);  // the first run only
  EXPECT_EQ(lines[0].path, t_.Path("tx/a.bin").string());
  EXPECT_EQ(lines[2].size, 70000);
  EXPECT_EQ(t_.Read("debug.txy"), t_.Read("DSZLOG.3"));
}

TEST(ConsoleStatus, DrawsTheWindowAndTracesOnlyWhenAsked) {
  for (bool trace : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StatusHeader h;
    h.command_line = "3 /N -ZS @list";
    h.trace = trace;
    std::string shown;
    {
      ConsoleStatus s(fds[1], h);
      s.ShowProtocol(Side::kSend, "ZMODEM");
      s.ShowStatus(Side::kReceive, "ZRPOS 5000");
      s.Trace("F=10 ");
      EXPECT_FALSE(s.EscapePressed());
      shown = s.written();
    }
    ::close(fds[0]);
    EXPECT_NE(shown.find("Command Line='3 /N -ZS @list'"), std::string::npos);
    EXPECT_NE(shown.find("[ Sending ]"), std::string::npos);
    EXPECT_NE(shown.find("[ Receiving ]"), std::string::npos);
    EXPECT_NE(shown.find("\x1b[4;60H\x1b[1;36mZMODEM"), std::string::npos);
    EXPECT_NE(shown.find("\x1b[13;51H\x1b[1;31mZRPOS 5000"), std::string::npos);
    EXPECT_EQ(shown.find("F=10") != std::string::npos, trace);
  }
}

// The operator's ESC arrives through a terminal, as it does at the console:
// a pty whose master end is the keyboard.
TEST(ConsoleStatus, EscapeFromTheKeyboardIsSeen) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    ConsoleStatus s(slave, StatusHeader{});
    EXPECT_FALSE(s.EscapePressed());
    ASSERT_EQ(::write(master, "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(s.EscapePressed());  // another key is no stop
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
      seen = s.EscapePressed();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(s.EscapePressed());  // taken once
    // The keyboard mode is back as it was when the window closes.
  }
  ::close(master);
}

// A fast transfer updates its fields thousands of times a second; the
// screen gets them at most a few times a second, and at every status.
TEST(ConsoleStatus, BusyFieldsAreDrawnAFewTimesASecond) {
  TestClock clock;  // 12:00
  SetClockForTesting(&clock);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  StatusHeader h;
  h.logon_minute = 11 * 60 + 30;
  std::string shown;
  {
    ConsoleStatus s(fds[1], h);
    size_t start = s.written().size();
    for (int i = 1; i <= 4000; ++i) {
      s.ShowCounters(Side::kSend, i, i * 1024, 0, 0);
      s.ShowRate(Side::kSend, 50000, i / 1000.0);
      s.ShowProgress(Side::kSend, i, 4000);
      s.ShowReadCount(i % 4096);
      if (i % 1000 == 0) clock.AdvanceMs(300);
    }
    EXPECT_LT(s.written().size() - start, 4000u) << "drawn on every block";
    s.ShowStatus(Side::kSend, "ZEOF");
    shown = s.written();
  }
  ::close(fds[0]);
  SetClockForTesting(nullptr);
  EXPECT_NE(shown.find("\x1b[17;3H\x1b[0;36mTime On: "), std::string::npos);
  EXPECT_NE(shown.find("\x1b[17;12H\x1b[1;37m30"), std::string::npos);
  // The last values are on the screen when the status changes.
  EXPECT_NE(shown.find("\x1b[6;9H\x1b[1;37m4096000"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[1;74H"), std::string::npos);  // the read count
}

// The status window is for the terminal's foreground: in the background
// (started with "&" from a shell) setting the keyboard mode would stop the
// transfer with SIGTTOU, so it runs headless there.
TEST(ConsoleStatus, NoWindowInTheBackgroundOfTheTerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave_name = ::ptsname(master);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session with the pty as its terminal, then a process group of our
    // own that is not the terminal's foreground.
    if (::setsid() < 0) ::_exit(10);
    int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0) ::_exit(11);
    pid_t shell = ::fork();
    if (shell == 0) {
      ::setpgid(0, 0);
      bool foreground = ::tcgetpgrp(slave) == ::getpgrp();
      auto s = OpenConsoleStatus(StatusHeader{}, -1, -1);
      ::_exit(foreground ? 12 : s ? 13 : 0);
    }
    int st = 0;
    ::waitpid(shell, &st, WUNTRACED);
    ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 14);  // 14: it was stopped
  }
  int st = 0;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// "/N/S" written together counts as "/N /S" (decision: joined switches are
// accepted); a word that is not all switches stays what it was.
TEST(TxyCommandLine, JoinedSwitches) {
  TxyCommand c = ParseTxyCommandLine({"2", "/N/S", "-ZS", "f", "/Y/Z"});
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.no_caller);
  EXPECT_TRUE(c.stand_alone);
  EXPECT_TRUE(c.trace);
  EXPECT_TRUE(c.beep);
  EXPECT_EQ(c.argument, "f");
  c = ParseTxyCommandLine({"2", "-ZS", "/N/R", "/B2400/S"});
  EXPECT_FALSE(c.ok);  // both words are switches: the argument is missing
  c = ParseTxyCommandLine({"2", "-ZS", "/pub/x.zip"});
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.argument, "/pub/x.zip");
  EXPECT_FALSE(c.stand_alone);
  c = ParseTxyCommandLine({"2", "/B2400/R", "-ZR"});
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.bps, 2400);
  EXPECT_TRUE(c.resume);
}

}  // namespace
}  // namespace quorim::xfer
