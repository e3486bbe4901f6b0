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

#include <algorithm>
#include <filesystem>
#include <regex>
#include <fstream>
#include <string>
#include <vector>

#include "common/records/channel_status.h"
#include "common/records/user_index.h"
#include "common/records/user_record.h"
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
      while (answerProbe && seen_.find("\x1b[6n", probe_) != std::string::npos) {
        probe_ = seen_.find("\x1b[6n", probe_) + 4;
        Type("\x1b[1;1R");
      }
    }
  }
  const std::string& seen() const { return seen_; }
  bool answerProbe = true;  // false: a plain terminal that ignores the probe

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
  // The sysop's login up to the start menu; enter is what the client sends
  // for Enter.
  void SysopLogin(CallerLine& line, const std::string& enter = "\r") {
    ASSERT_TRUE(line.WaitFor("user number: ")) << line.seen();
    line.Type("demo sysop" + enter);
    ASSERT_TRUE(line.WaitFor("Password: ")) << line.seen();
    line.Type("secret99" + enter);
    // The installer's sysop account asks for the birth date at its first
    // logon, before the system password.
    for (const auto& [prompt, answer] : std::vector<std::pair<std::string, std::string>>{
             {"(1-12): ", "12"}, {"(1-31): ", "25"}, {"(for example 1965): ", "1965"}}) {
      ASSERT_TRUE(line.WaitFor(prompt)) << line.seen();
      line.Type(answer);
    }
    ASSERT_TRUE(line.WaitFor("System password: ")) << line.seen();
    // The demo's system password is empty. An Enter right after the birth
    // year is dropped as the caller's habit (decision: an Enter right after
    // a field that ended itself is swallowed), so a blank typed and rubbed
    // out first makes this Enter the answer, however fast it comes.
    line.Type(" \b" + enter);
  }

  // The default start script after the start menu: no answer to its
  // question, no news; then the main menu, where the caller logs off.
  void PassesTheStartScript(CallerLine& line) {
    ASSERT_TRUE(line.WaitFor("(Enter to skip)? ")) << line.seen();
    line.Type("\r");
    ASSERT_TRUE(line.WaitFor("news of the board? ")) << line.seen();
    line.Type("N");
    ASSERT_TRUE(line.WaitFor("Enjoy your visit")) << line.seen();
    LogsOffFromTheMenu(line);
  }
  // At the main menu: G and the confirming question end the call.
  void LogsOffFromTheMenu(CallerLine& line) {
    ASSERT_TRUE(line.WaitFor("M A I N   M E N U")) << line.seen();
    ASSERT_TRUE(line.WaitFor("Command (?=Menu): ")) << line.seen();
    line.Type("G");
    ASSERT_TRUE(line.WaitFor("Log off now")) << line.seen();
    line.Type("Y");
  }

  // The sign-up of a new caller after "NEW", up to the start menu.
  void SignUp(CallerLine& line, const std::string& handle, const std::string& password) {
    const std::vector<std::pair<std::string, std::string>> answers{
        {"user number: ", "NEW\r"},
        {"Handle: ", handle + "\r"},
        {"Real name: ", "nora newcomer\r"},
        {"Street address: ", "1 main street\r"},
        {"City: ", "springfield\r"},
        {"State or province: ", "or\r"},
        {"Postal code: ", "62701\r"},
        {"Voice telephone: ", "5551234567\r"},
        {"Data or business telephone: ", "5559876543\r"},
        {"(Enter=24): ", "\r"},
        {"Password: ", password + "\r"},
        {"Again, to be sure: ", password + "\r"},
        {"(1-12): ", "12"},  // a number that no further digit fits ends itself
        {"(1-31): ", "25"},
        {"(for example 1965): ", "1965"},
        {"Change your settings now", "N"},
    };
    for (const auto& [prompt, answer] : answers) {
      ASSERT_TRUE(line.WaitFor(prompt)) << "no " << prompt << " in: " << line.seen();
      line.Type(answer);
    }
  }
  quorim::UserRecord User(int32_t n) {
    quorim::rec::RecordFile f;
    quorim::UserRecord u;
    EXPECT_TRUE(quorim::OpenUserFile((main_ / "DATA" / "").string(), f));
    EXPECT_TRUE(f.Read(n, u));
    return u;
  }
  quorim::UserIndexEntry IndexEntry(int32_t n) {
    quorim::rec::RecordFile f;
    quorim::UserIndexEntry e;
    EXPECT_TRUE(quorim::OpenUserIndex((main_ / "DATA" / "").string(), f));
    EXPECT_TRUE(f.Read(n, e));
    return e;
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
  PassesTheStartScript(line);
  Ends(node);
  const std::string log = Data("bbs.log");
  EXPECT_NE(log.find("CH 1 Login: 1 Demo Sysop\r\n"), std::string::npos) << log;
  // The real clock may pass a minute boundary during the call.
  EXPECT_TRUE(std::regex_search(log, std::regex("CH 1 Logoff: 1 Demo Sysop time on [01]\r\n"))) << log;
  EXPECT_EQ(log.substr(0, 5), "CH 1 ");
  EXPECT_EQ(log[5], '*');
  EXPECT_EQ(Data("CALLERS.LST"), "");  // the sysop is not listed
  EXPECT_TRUE(fs::is_empty(main_ / "TEMP" / "N1"));
  EXPECT_FALSE(fs::exists(main_ / "PWNED"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
  EXPECT_FALSE(fs::exists(main_ / "TEMP" / "N1" / "PWNED"));
  EXPECT_EQ(ReadAll(main_ / "DATA" / "hours.dat").size(), 96u);
}

// The default start script: the caller's answer branches to a thank-you
// and a log line, a yes shows the news file, the main menu follows;
// the script's start and end are traced in the log.
TEST_F(NodeE2e, TheStartScriptAsksBranchesAndShowsTheNews) {
  CallerLine line(main_, 1);
  PipedChild node = Node(1);
  SysopLogin(line);
  ASSERT_TRUE(line.WaitFor("Welcome aboard.")) << line.seen();
  ASSERT_TRUE(line.WaitFor("(Enter to skip)? ")) << line.seen();
  line.Type("a friend\r");
  ASSERT_TRUE(line.WaitFor("Thank you, Demo Sysop.")) << line.seen();
  ASSERT_TRUE(line.WaitFor("news of the board? ")) << line.seen();
  line.Type("Y");
  ASSERT_TRUE(line.WaitFor("News of the board")) << line.seen();
  ASSERT_TRUE(line.WaitFor("Enjoy your visit")) << line.seen();
  LogsOffFromTheMenu(line);
  Ends(node);
  const std::string log = Data("bbs.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("CH 1 Login: 1 Demo Sysop\r\n"
                                                "CH 1 A START 1\r\n"
                                                "CH 1 Heard of the board: a friend\r\n"
                                                "CH 1 D START 1\r\n"
                                                "(CH 1 .*\r\n)*"
                                                "CH 1 Logoff: 1 Demo Sysop")))
      << log;
}

// A raw client that sends a bare LF for Enter (nc) logs in like any other,
// and the password it types is nowhere in the log.
// decision: Enter in any form (docs/DECISIONS.md).
TEST_F(NodeE2e, ABareLfClientLogsInAndItsPasswordIsNeverLogged) {
  CallerLine line(main_, 1);
  PipedChild node = Node(1);
  SysopLogin(line, "\n");
  ASSERT_TRUE(line.WaitFor("Welcome aboard.")) << line.seen();
  PassesTheStartScript(line);
  Ends(node);
  const std::string log = Data("bbs.log");
  EXPECT_NE(log.find("CH 1 Login: 1 Demo Sysop\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret99"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET99"), std::string::npos) << log;
}

// A node killed during a session, started again on the same channel,
// continues at the resume point without a login.
TEST_F(NodeE2e, AKilledSessionResumesWithoutALogin) {
  std::ofstream(main_ / "TXT" / "GAMES.MNU") << "The games corner\r\n";
  std::ofstream(main_ / "T" / "GAMES.FB") << " GAMES\r\n\r\nG 0 1 LOGOFF\r\n";
  {
    CallerLine line(main_, 1);
    PipedChild node = PipedChild::Spawn({"/bin/sh", "-c", "exec '" + kBin + "/qrm' 1 /AC /B19200 '*GAMES'"});
    SysopLogin(line);
    ASSERT_TRUE(line.WaitFor("The games corner")) << line.seen();
    line.Type("G");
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
  line.Type("G");
  Ends(node);
  EXPECT_EQ(line.seen().find("user number: "), std::string::npos);
  const std::string log = Data("bbs.log");
  EXPECT_EQ(log.find("Login:"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 Logoff: 1 Demo Sysop time on"), std::string::npos) << log;
  EXPECT_EQ(Status(1).userNumber, 0);
}

// A new caller signs up as NEW, is logged off by the start menu, calls
// again and logs in by handle.
TEST_F(NodeE2e, ANewCallerSignsUpAndLogsInAgainByHandle) {
  {
    CallerLine line(main_, 1);
    PipedChild node = Node(1);
    SignUp(line, "Nora", "nora1234");
    ASSERT_TRUE(line.WaitFor("Welcome aboard.")) << line.seen();
    PassesTheStartScript(line);
    Ends(node);
  }
  const quorim::UserRecord u = User(2);
  EXPECT_EQ(u.handle, "Nora");
  EXPECT_EQ(u.realName, "Nora Newcomer");
  EXPECT_EQ(u.securityLevel, 10);
  EXPECT_EQ(u.dailyTimeLimit, 60);
  EXPECT_EQ(u.credits, 100);
  EXPECT_EQ(u.pageLength, 24);
  EXPECT_EQ(u.emulation, 1);
  EXPECT_TRUE(u.HasFlagLetter('F'));
  EXPECT_EQ(u.verifyBirthday, 0);
  EXPECT_EQ(u.birthMonth, 12);
  EXPECT_EQ(u.birthDay, 25);
  EXPECT_EQ(u.birthYear, 1965);
  EXPECT_EQ(u.fileListStyle, 2);
  EXPECT_EQ(u.totalCalls, 1);
  EXPECT_EQ(u.password, "");  // the hash lives in USERFILE.PWD
  EXPECT_EQ(ReadAll(main_ / "DATA" / "USERFILE.DAT").find("NORA1234"), std::string::npos);
  const quorim::UserIndexEntry e = IndexEntry(2);
  EXPECT_EQ(e.handle, "Nora");
  EXPECT_EQ(e.realName, "Nora Newcomer");
  EXPECT_EQ(e.userNumber, 2);

  const std::string log = Data("bbs.log");
  const std::regex call(
      "CH 1 NEW USER 2 Nora {36}\r\n"
      "CH 1 \\*\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n"
      "CH 1 Login: 2 Nora\r\n"
      "CH 1 A START 1\r\n"
      "CH 1 D START 1\r\n"
      "CH 1 Logoff: 2 Nora time on [01]\r\n");  // a minute boundary may pass
  EXPECT_TRUE(std::regex_match(log, call)) << log;
  const std::regex listed(
      "\x03" "2      1\x03" "5: \x03" "7#2        \x03" "5 Nora {26}\x03" "1Ch  1 \x03"
      "6\\d\\d:\\d\\d \x03" "5 19200 \x03" "0\r\n");
  EXPECT_TRUE(std::regex_match(Data("CALLERS.LST"), listed)) << Data("CALLERS.LST");

  CallerLine line(main_, 1);
  PipedChild node = Node(1);
  ASSERT_TRUE(line.WaitFor("user number: ")) << line.seen();
  line.Type("nora\r");
  ASSERT_TRUE(line.WaitFor("Password: ")) << line.seen();
  line.Type("nora1234\r");
  ASSERT_TRUE(line.WaitFor("Welcome aboard.")) << line.seen();
  PassesTheStartScript(line);
  Ends(node);
  EXPECT_EQ(User(2).totalCalls, 2);
  EXPECT_TRUE(std::regex_search(Data("bbs.log").substr(log.size()),
                                std::regex("^CH 1 \\*[^\r]*\r\nCH 1 Login: 2 Nora\r\n"
                                           "CH 1 A START 1\r\nCH 1 D START 1\r\n"
                                           "CH 1 Logoff: 2 Nora time on [01]\r\n$")))
      << Data("bbs.log");
}

// A plain-text terminal that does not answer the probe signs up too.
TEST_F(NodeE2e, APlainTerminalSignsUp) {
  CallerLine line(main_, 1);
  line.answerProbe = false;
  PipedChild node = Node(1);
  SignUp(line, "Otto", "otto1234");
  ASSERT_TRUE(line.WaitFor("Welcome aboard.")) << line.seen();
  PassesTheStartScript(line);
  Ends(node);
  EXPECT_EQ(User(2).emulation, 0);
  EXPECT_FALSE(User(2).HasFlagLetter('F'));
}

// Two callers signing up at the same moment on two lines get two records
// and two index entries.
TEST_F(NodeE2e, TwoSignUpsAtOnceOnTwoLinesGetTwoAccounts) {
  CallerLine one(main_, 1), two(main_, 2);
  PipedChild first = Node(1), second = Node(2);
  const std::vector<std::pair<std::string, std::string>> answers{
      {"user number: ", "NEW\r"}, {"Handle: ", "@"}, {"Real name: ", "pat twin\r"},
      {"Street address: ", "2 side road\r"}, {"City: ", "x\r"}, {"State or province: ", "x\r"},
      {"Postal code: ", "1\r"}, {"Voice telephone: ", "5551234567\r"},
      {"Data or business telephone: ", "5551234567\r"}, {"(Enter=24): ", "\r"},
      {"Password: ", "twin1234\r"}, {"Again, to be sure: ", ""}, {"(1-12): ", "12"},
      {"(1-31): ", "25"}, {"(for example 1965): ", "1965"}, {"Change your settings now", "N"}};
  for (const auto& [prompt, answer] : answers) {
    ASSERT_TRUE(one.WaitFor(prompt)) << one.seen();
    ASSERT_TRUE(two.WaitFor(prompt)) << two.seen();
    if (prompt == "Handle: ") {
      one.Type("Twin One\r");
      two.Type("Twin Two\r");
    } else if (prompt == "Again, to be sure: ") {
      // Both accounts are written at once from here.
      one.Type("twin1234\r");
      two.Type("twin1234\r");
    } else {
      one.Type(answer);
      two.Type(answer);
    }
  }
  ASSERT_TRUE(one.WaitFor("Welcome aboard.")) << one.seen();
  PassesTheStartScript(one);
  ASSERT_TRUE(two.WaitFor("Welcome aboard.")) << two.seen();
  PassesTheStartScript(two);
  Ends(first);
  Ends(second);
  EXPECT_EQ(fs::file_size(main_ / "DATA" / "USERFILE.DAT"), 3 * quorim::kUserRecordSize);
  EXPECT_EQ(fs::file_size(main_ / "DATA" / "USERFILE.IDX"), 3 * quorim::kUserIndexEntrySize);
  std::vector<std::string> handles{User(2).handle, User(3).handle};
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles, (std::vector<std::string>{"Twin One", "Twin Two"}));
  EXPECT_EQ(IndexEntry(2).handle, User(2).handle);
  EXPECT_EQ(IndexEntry(3).handle, User(3).handle);
  EXPECT_EQ(IndexEntry(2).userNumber, 2);
  EXPECT_EQ(IndexEntry(3).userNumber, 3);
}

}  // namespace
