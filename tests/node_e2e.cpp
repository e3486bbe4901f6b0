// qrm end to end: a board laid out by the real qinstall, tconfig and
// tstring, the node started as "qrm <ch> /AC /B19200" with its line on a
// pty linked as COM<ch> in the main directory, and the test as the caller's
// terminal on the pty's other side (it answers the terminal probe as an
// ANSI terminal does). The waits here use real time: qrm runs on it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/channel_status.h"
#include "platform/record_file.h"
#include "testing/piped_child.h"

namespace {

namespace fs = std::filesystem;
using quorim::testing::PipedChild;
using quorim::testing::RealNowMs;

const std::string kBin = QUORIM_BIN_DIR;
const std::string kSource = QUORIM_SOURCE_DIR;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The caller's side of one line.
class CallerLine {
 public:
  // Makes the pty and links its device as COM<n> in main.
  CallerLine(const fs::path& main, int n) {
    char name[256];
    EXPECT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    // The test keeps a slave descriptor too, so the master never reads EIO
    // while no node has the line open; the node must not inherit either.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    link_ = main / ("COM" + std::to_string(n));
    fs::remove(link_);
    fs::create_symlink(name, link_);
  }
  ~CallerLine() {
    Hangup();
    fs::remove(link_);
  }
  void Hangup() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }
  void Type(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads until needle shows up after the last match (or ms pass).
  bool WaitFor(const std::string& needle, int ms = 15000) {
    const int64_t end = RealNowMs() + ms;
    while (true) {
      size_t at = seen_.find(needle, from_);
      if (at != std::string::npos) {
        from_ = at + needle.size();
        return true;
      }
      const int64_t left = end - RealNowMs();
      if (left <= 0 || master_ < 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t r = read(master_, buf, sizeof buf);
      if (r <= 0) {
        usleep(10000);
        continue;
      }
      seen_.append(buf, static_cast<size_t>(r));
      // The terminal's answer to the cursor-position request.
      while (seen_.find("\x1b[6n", probe_) != std::string::npos) {
        probe_ = seen_.find("\x1b[6n", probe_) + 4;
        Type("\x1b[1;1R");
      }
    }
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1, slave_ = -1;
  fs::path link_;
  std::string seen_;
  size_t from_ = 0, probe_ = 0;
};

class NodeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qn.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    work_ = tmpl;
    main_ = work_ / "bbs";
    std::ofstream(work_ / "pw") << "secret99\n";
    Run("'" + kBin + "/qinstall' --unattended --dist '" + kSource + "/dist' --sysop-name 'Demo Sysop'"
        " --sysop-password-file '" + (work_ / "pw").string() + "' '" + main_.string() + "'");
    Run("cd '" + main_.string() + "' && '" + kBin + "/tconfig' compile && '" + kBin +
        "/tstring' TXT/DEFAULT.S");
    setenv("QRM_HOME", main_.c_str(), 1);
    setenv("DSZLOG", (main_ / "TEMP" / "DSZLOG").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(work_); }

  void Run(const std::string& cmd) {
    ASSERT_EQ(std::system((cmd + " >>'" + (work_ / "setup.log").string() + "' 2>&1").c_str()), 0)
        << ReadAll(work_ / "setup.log");
  }
  PipedChild Node(int channel) {
    return PipedChild::Spawn({kBin + "/qrm", std::to_string(channel), "/AC", "/B19200"});
  }
  // Waits for the node to end; its console text on failure.
  void Ends(PipedChild& node) {
    int status = -1;
    const bool ended = node.WaitExit(20000, &status);
    EXPECT_TRUE(ended) << node.ReadUntil("\x01", 100);
    if (!ended) node.Stop();
    EXPECT_EQ(status, 0) << node.seen;
  }
  std::string Data(const std::string& name) { return ReadAll(main_ / "DATA" / name); }
  quorim::ChannelStatus Status(int channel) {
    quorim::rec::RecordFile f;
    quorim::ChannelStatus st;
    EXPECT_TRUE(quorim::OpenChannelStatusFile((main_ / "CONTROL" / "").string(), channel, f));
    EXPECT_TRUE(quorim::ReadChannelStatus(f, channel, st));
    return st;
  }
  // The sysop's login up to the start menu.
  void SysopLogin(CallerLine& line) {
    ASSERT_TRUE(line.WaitFor("user number: ")) << line.seen();
    line.Type("demo sysop\r");
    ASSERT_TRUE(line.WaitFor("Password: ")) << line.seen();
    line.Type("secret99\r");
    ASSERT_TRUE(line.WaitFor("System password: ")) << line.seen();
    line.Type("\r");
  }

  fs::path work_, main_;
};

TEST_F(NodeE2e, ThreeWrongPasswordsHangUpWithoutAccounting) {
  CallerLine line(main_, 1);
  PipedChild node = Node(1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(line.WaitFor("user number: ")) << line.seen();
    line.Type(i == 2 ? "1\r" : "Demo Sysop\r");
    ASSERT_TRUE(line.WaitFor("Password: ")) << line.seen();
    line.Type("wrong\r");
    ASSERT_TRUE(line.WaitFor("Incorrect password.")) << line.seen();
  }
  Ends(node);
  EXPECT_EQ(Data("bbs.log"), "CH 1 User # 1 INVALID PASSWORD\r\n"
                             "CH 1 User # 1 INVALID PASSWORD\r\n"
                             "CH 1 User # 1 INVALID PASSWORD\r\n");
  EXPECT_EQ(Status(1).activity, "Waiting...");
  EXPECT_FALSE(fs::exists(main_ / "DATA" / "hours.dat"));
  EXPECT_FALSE(fs::exists(main_ / "CHAIN1.CMD"));
}

// The sysop's call: the probe finds ANSI, the LOGIN menu, the logon lines,
// the start menu, the logoff accounting; the work directory, holding a file
// whose name is a shell command, is emptied and nothing ran.
TEST_F(NodeE2e, ACallLogsOnAndOffAndEmptiesTheWorkDirectory) {
  std::ofstream(main_ / "TEMP" / "N1" / "x;touch PWNED") << "upload";
  CallerLine line(main_, 1);
  PipedChild node = Node(1);
  ASSERT_TRUE(line.WaitFor("\x1b[!\x1b[6n")) << line.seen();
  ASSERT_TRUE(line.WaitFor("Q U O R I M")) << line.seen();  // LOGIN.MNU
  SysopLogin(line);
  ASSERT_TRUE(line.WaitFor("Welcome aboard.")) << line.seen();  // START.MNU
  Ends(node);
  const std::string log = Data("bbs.log");
  EXPECT_NE(log.find("CH 1 Login: 1 Demo Sysop\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 Logoff: 1 Demo Sysop time on 0\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(0, 5), "CH 1 ");
  EXPECT_EQ(log[5], '*');
  EXPECT_EQ(Data("CALLERS.LST"), "");  // the sysop is not listed
  EXPECT_TRUE(fs::is_empty(main_ / "TEMP" / "N1"));
  EXPECT_FALSE(fs::exists(main_ / "PWNED"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
  EXPECT_FALSE(fs::exists(main_ / "TEMP" / "N1" / "PWNED"));
  EXPECT_EQ(ReadAll(main_ / "DATA" / "hours.dat").size(), 96u);
}

// A node killed during a session, started again on the same channel,
// continues at the resume point without a login.
TEST_F(NodeE2e, AKilledSessionResumesWithoutALogin) {
  std::ofstream(main_ / "TXT" / "GAMES.MNU") << "The games corner\r\n";
  {
    CallerLine line(main_, 1);
    PipedChild node = PipedChild::Spawn({"/bin/sh", "-c", "exec '" + kBin + "/qrm' 1 /AC /B19200 '*GAMES'"});
    SysopLogin(line);
    ASSERT_TRUE(line.WaitFor("The games corner")) << line.seen();
    Ends(node);
  }
  // As the door launcher leaves the record before an outside program runs.
  {
    quorim::rec::RecordFile f;
    ASSERT_TRUE(quorim::OpenChannelStatusFile((main_ / "CONTROL" / "").string(), 1, f));
    ASSERT_TRUE(quorim::UpdateChannelStatus(f, 1, [](quorim::ChannelStatus& r) {
      r.userNumber = 1;
      r.userName = "Demo Sysop";
      r.resumeName = "GAMES";
      r.resumeKind = 1;
      r.speed = 19200;
      r.logonDate = "261219";
      r.logonHour = 1;
      r.logonMinuteOfHour = 0;
    }));
  }
  fs::remove(main_ / "DATA" / "bbs.log");
  CallerLine line(main_, 1);
  PipedChild node = Node(1);
  ASSERT_TRUE(line.WaitFor("The games corner")) << line.seen();
  Ends(node);
  EXPECT_EQ(line.seen().find("user number: "), std::string::npos);
  const std::string log = Data("bbs.log");
  EXPECT_EQ(log.find("Login:"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 Logoff: 1 Demo Sysop time on"), std::string::npos) << log;
  EXPECT_EQ(Status(1).userNumber, 0);
}

}  // namespace
