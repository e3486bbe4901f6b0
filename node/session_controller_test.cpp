#include "node/session_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <filesystem>
#include <utility>

#include "common/records/password_store.h"
#include "common/records/system_statistics.h"
#include "common/services/channel_queue.h"
#include "common/terminal/line_input.h"
#include "node/call_stamp.h"
#include "node/channel_marks.h"
#include "platform/keys.h"
#include "node/hourly_usage.h"
#include "node/node_fixture.h"
#include "node/scripted_caller.h"
#include "common/accounts/user_accounts.h"
#include "platform/process.h"

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

class SessionControllerTest : public NodeFixture {
 protected:
  void SetUp() override { WritePrompts(); }

  UserRecord User(int32_t n) {
    rec::RecordFile f;
    UserRecord u;
    EXPECT_TRUE(OpenUserFile((inst_.data / "").string(), f));
    EXPECT_TRUE(f.Read(n, u));
    return u;
  }
  ChannelStatus Status(NodeProcess& p, int channel) {
    ChannelStatus st;
    EXPECT_TRUE(ReadChannelStatus(p.control, channel, st));
    return st;
  }
  std::unique_ptr<NodeProcess> Started(const std::string& cmd) {
    auto p = Process();
    EXPECT_TRUE(StartNode(Input(cmd), *p));
    return p;
  }
};

TEST_F(SessionControllerTest, ThreeWrongPasswordsEndTheCallWithoutAccounting) {
  AddUser("Zed", 10, "RIGHT");
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "wrong1\r"},
                                  {"<2>", "zed\r"}, {"<3>", "wrong2\r"},
                                  {"<2>", "1\r"}, {"<3>", "wrong3\r"}});
  SessionController c(*p);
  EXPECT_EQ(c.Run(), 0);
  EXPECT_TRUE(caller.done());
  EXPECT_EQ(Data("bbs.log"), "CH 1 User # 1 INVALID PASSWORD\r\n"
                             "CH 1 User # 1 INVALID PASSWORD\r\n"
                             "CH 1 User # 1 INVALID PASSWORD\r\n");
  EXPECT_EQ(Status(*p, 1).activity, "Waiting...");
  EXPECT_EQ(Status(*p, 1).userNumber, 0);
  EXPECT_FALSE(fs::exists(inst_.data / "hours.dat"));
  EXPECT_EQ(User(1).totalCalls, 0);
  EXPECT_FALSE(fs::exists(inst_.home / "CHAIN1.CMD"));
  // The growing delay between failures, and the probe's pauses.
  EXPECT_GE(clock_.TotalSleptMs(), 2000 + 4000);
}

// The node's end of the line, counting the times DTR was dropped (closing
// the port at exit is no hang-up: HUPCL is off on real ports).
class DtrWatch : public Line {
 public:
  DtrWatch(std::unique_ptr<Line> line, int* drops) : line_(std::move(line)), drops_(drops) {}
  int Read(uint8_t* buf, size_t n, int64_t timeout_ms) override { return line_->Read(buf, n, timeout_ms); }
  bool Write(const uint8_t* buf, size_t n) override { return line_->Write(buf, n); }
  using Line::Write;
  int InputWaiting() override { return line_->InputWaiting(); }
  int OutputWaiting() override { return line_->OutputWaiting(); }
  bool Carrier() override { return line_->Carrier(); }
  void SetDtr(bool on) override {
    if (!on) ++*drops_;
    line_->SetDtr(on);
  }
  void PurgeInput() override { line_->PurgeInput(); }
  void Drain() override { line_->Drain(); }
  bool SetBaudRate(int bps) override { return line_->SetBaudRate(bps); }
  int HandoverFd() const override { return line_->HandoverFd(); }
  std::string Name() const override { return line_->Name(); }

 private:
  std::unique_ptr<Line> line_;
  int* drops_;
};

// A node started with /AC leaves the line up after the call unless /H asks
// it to hang up.
TEST_F(SessionControllerTest, AlreadyConnectedHangsUpOnlyWithH) {
  AddUser("Zed", 10, "RIGHT");
  for (const auto& [cmd, hangs_up] : {std::pair{"1 /AC /B14400", false}, {"1 /AC /B14400 /H", true}}) {
    SCOPED_TRACE(cmd);
    int drops = 0;
    auto p = Process();
    auto open = p->openLine;
    p->openLine = [open, &drops]() -> std::unique_ptr<Line> {
      return std::make_unique<DtrWatch>(open(), &drops);
    };
    ASSERT_TRUE(StartNode(Input(cmd), *p));
    ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"}});
    SessionController c(*p);
    EXPECT_EQ(c.Run(), 0);
    EXPECT_TRUE(caller.done());
    EXPECT_EQ(drops > 0, hangs_up);
  }
}

// A whole call: probe, login by handle, the logon lines, the caller list,
// the statistics, the start file (missing: logged, and the call is still
// accounted), the logoff accounting, the work directory emptied.
// decision: missing start file (docs/DECISIONS.md).
TEST_F(SessionControllerTest, LoginByHandleRunsTheWholeCall) {
  AddUser("Zed", 10, "RIGHT");
  auto p = Started("1 /AC /B14400");
  tree_.Write("BBS/TEMP/N1/x;touch PWNED", "x");
  ScriptedCaller caller(caller_, {{"<2>", "ZED\r"}, {"<3>", "right\r"}});
  SessionController c(*p);
  EXPECT_EQ(c.Run(), 0);
  EXPECT_NE(caller.all().find("<8>"), std::string::npos);  // the probe's prompt
  EXPECT_NE(caller.all().find("\x1b[!\x1b[6n"), std::string::npos);
  EXPECT_EQ(p->ctx.emulation, 1);
  EXPECT_EQ(Data("bbs.log"), "CH 1 *12-19-2026 13:50:01\r\n"
                             "CH 1 Login: 1 Zed\r\n"
                             "CH 1 Start file START not found\r\n"
                             "CH 1 Logoff: 1 Zed time on 0\r\n");
  EXPECT_EQ(Data("CALLERS.LST"),
            "\x03" "2      1\x03" "5: \x03" "7#1        \x03" "5 Zed                           "
            "\x03" "1Ch  1 \x03" "613:50 \x03" "5 14400 \x03" "0\r\n");
  rec::RecordFile f;
  SystemStatistics st;
  ASSERT_TRUE(LoadSystemStatistics((inst_.data / "").string(), f, st));
  EXPECT_EQ(st.callsTotal, 1);
  EXPECT_EQ(st.callsToday, 1);
  const UserRecord u = User(1);
  EXPECT_EQ(u.totalCalls, 1);
  EXPECT_EQ(u.lastCallDate, "261219");
  EXPECT_TRUE(fs::is_empty(inst_.temp / "N1"));
  EXPECT_FALSE(fs::exists(inst_.home / "PWNED"));
  EXPECT_EQ(Status(*p, 1).activity, "Waiting...");
}

// Channel 1 hands queued mail to the tosser before each wait and after a
// call, and new uploads to the scanner after the call.
TEST_F(SessionControllerTest, ChannelOneStartsTheTosserBeforeTheWaitAndAfterACall) {
  AddUser("Zed", 10, "RIGHT");
  auto p = Started("1");
  tree_.Write("BBS/DATA/SPOOL.NET", "queued");
  tree_.Write("BBS/NEWUPLDS.LST", "F.ZIP");
  ScriptedCaller caller(caller_, {{"<2>", "ZED\r"}, {"<3>", "right\r"}});
  std::vector<std::string> batches;
  int waits = 0;
  SessionSeams seams;
  seams.waitForCaller = [&](CallerSession& s) {
    if (waits++ > 0) return false;
    s.ctx.localMode = 0;
    s.ctx.connectSpeed = 14400;
    s.connectText = "14400";
    return true;
  };
  seams.runShell = [&](const std::string& text) {
    batches.push_back(text);
    return 0;
  };
  SessionController c(*p, seams);
  EXPECT_EQ(c.Run(), 0);
  EXPECT_EQ(batches, std::vector<std::string>{"TME 1 /TOSS\nTSCAN 1\n"});
  // The tosser's stand-in ran before each of the two waits and left the mail.
  const std::string log = Data("bbs.log");
  size_t runs = 0;
  for (size_t at = log.find("TME /TOSS"); at != std::string::npos; at = log.find("TME /TOSS", at + 1)) ++runs;
  EXPECT_EQ(runs, 2u) << log;
  EXPECT_EQ(Data("SPOOL.NET"), "queued");
}

// decision: system password for every sysop level (docs/DECISIONS.md).
TEST_F(SessionControllerTest, ASysopAboveTwoFiftyFiveAnswersTheSystemPassword) {
  std::string pw = "SYSPASS";
  config_.systemPassword = pw;
  config_.remoteSysopLevel = 1;
  WriteConfig();
  AddUser("Boss", 300, "RIGHT");
  {
    auto p = Started("1 /AC /B14400");
    ScriptedCaller caller(caller_, {{"<2>", "boss\r"}, {"<3>", "right\r"}, {"<6>", "guess\r"}});
    SessionController c(*p);
    c.Run();
    EXPECT_TRUE(caller.done());
  }
  EXPECT_EQ(Data("bbs.log"), "CH 1 User # 1 INVALID SYSTEM PASSWORD\r\n");
  EXPECT_FALSE(fs::exists(inst_.data / "hours.dat"));
  fs::remove(inst_.data / "bbs.log");
  {
    auto p = Started("1 /AC /B14400");
    ScriptedCaller caller(caller_, {{"<2>", "boss\r"}, {"<3>", "right\r"}, {"<6>", "syspass\r"}});
    SessionController c(*p);
    c.Run();
  }
  EXPECT_NE(Data("bbs.log").find("Login: 1 Boss"), std::string::npos);
  EXPECT_EQ(Data("CALLERS.LST"), "");  // sysops are not listed
}

// decision: closed hours wrap past midnight (docs/DECISIONS.md).
TEST_F(SessionControllerTest, ClosedHoursAcrossMidnightTurnRemoteCallersAway) {
  config_.closedFrom = "23:00";
  config_.closedUntil = "06:00";
  WriteConfig();
  AddUser("Zed", 10, "RIGHT");
  clock_.SetLocal({2026, 12, 19, 23, 30, 0, 0, 6, 352});
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {});
  SessionController c(*p);
  c.Run();
  EXPECT_NE(caller.all().find("<399>"), std::string::npos);
  EXPECT_EQ(caller.all().find("<2>"), std::string::npos);
  EXPECT_EQ(Data("bbs.log"), "");
}

// The detection's three ends: the login goes on (probe, name, password);
// a program took the call (no login, no accounting); the graphical client
// logged in (no probe, no password: straight into the session).
TEST_F(SessionControllerTest, TheDetectionDecidesWhetherTheLoginGoesOn) {
  struct Case {
    const char* what;
    DetectOutcome outcome;
    bool probed, asked, loggedIn;
  };
  const Case cases[] = {
      {"a person", DetectOutcome::kLoginGoesOn, true, true, true},
      {"a mailer", DetectOutcome::kTakenOver, false, false, false},
      {"the graphical client", DetectOutcome::kClientLoggedIn, false, false, true},
  };
  AddUser("Zed", 10, "RIGHT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(inst_.data / "bbs.log");
    auto p = Started("1 /AC /B14400");
    ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"}});
    SessionSeams seams;
    int detections = 0;
    seams.detectNetwork = [&](CallerSession& s) {
      ++detections;
      if (c.outcome == DetectOutcome::kClientLoggedIn) s.ctx.userNumber = 1;
      return c.outcome;
    };
    SessionController ctl(*p, seams);
    EXPECT_EQ(ctl.Run(), 0);
    EXPECT_EQ(detections, 1);
    EXPECT_EQ(caller.all().find("\x1b[6n") != std::string::npos, c.probed);
    EXPECT_EQ(caller.all().find("<2>") != std::string::npos, c.asked);
    EXPECT_EQ(Data("bbs.log").find("Login: 1 Zed") != std::string::npos, c.loggedIn) << Data("bbs.log");
    // The banner comes first on every call.
    EXPECT_NE(caller.all().find("Connected @ 14400 to "), std::string::npos);
  }
}

// decision: the closed hours hold for the graphical client's login.
TEST_F(SessionControllerTest, TheGraphicalClientIsTurnedAwayInClosedHours) {
  config_.closedFrom = "23:00";
  config_.closedUntil = "06:00";
  WriteConfig();
  AddUser("Zed", 10, "RIGHT");
  clock_.SetLocal({2026, 12, 19, 23, 30, 0, 0, 6, 352});
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {});
  SessionSeams seams;
  seams.detectNetwork = [](CallerSession& s) {
    s.ctx.userNumber = 1;
    return DetectOutcome::kClientLoggedIn;
  };
  SessionController c(*p, seams);
  c.Run();
  EXPECT_NE(caller.all().find("<399>"), std::string::npos);
  EXPECT_EQ(Data("bbs.log"), "");
}

// A node started while its record names a caller takes the session up at
// "Start-Up" without a login and charges from the first logon minute.
TEST_F(SessionControllerTest, ResumeContinuesWithoutALoginAndCountsFromTheLogon) {
  AddUser("Zed", 10, "RIGHT");
  tree_.Write("BBS/TXT/GAMES.MNU", "Games menu\r\n");
  {
    auto p = Started("2");
    OnlineMark mark;
    mark.userNumber = 1;
    mark.handle = "Zed";
    mark.logonMinute = 13 * 60 + 20;
    mark.callDate = "261219";
    mark.logonHour = 14;
    mark.logonMinuteOfHour = 20;
    ASSERT_TRUE(MarkChannelOnline(p->control, 2, mark));
    ASSERT_TRUE(UpdateChannelStatus(p->control, 2, [](ChannelStatus& r) {
      r.resumeName = "GAMES";
      r.resumeKind = 1;
      r.speed = 0;
    }));
  }
  auto p = Started("2");
  ASSERT_TRUE(p->resume);
  std::string shown;
  SessionSeams seams;
  seams.runSession = [&](CallerSession& s) {
    shown = s.ctx.functionBlockName + " kind " + std::to_string(s.resumeKind);
    return DefaultSessionBody(s);
  };
  SessionController c(*p, seams);
  EXPECT_EQ(c.Run(), 0);
  EXPECT_EQ(shown, "GAMES kind 1");
  EXPECT_NE(console_.Text().find("Games menu"), std::string::npos);
  EXPECT_EQ(Data("bbs.log"), "CH 2 Logoff: 1 Zed time on 30\r\n");
  HourlyCounts hours;
  ASSERT_TRUE(ReadHourlyUsage((inst_.data / "").string(), hours));
  EXPECT_EQ(hours[13], 30);
  EXPECT_EQ(User(1).totalMinutes, 30);
  EXPECT_EQ(Status(*p, 2).userNumber, 0);
}

// The login-name suffixes hand the call over only with the caller's flag
// letter and an installed program; otherwise the call is an ordinary one.
// decision: hand-offs only when installed (docs/DECISIONS.md).
TEST_F(SessionControllerTest, NetworkLoginsHandOverOnlyWithTheFlagAndTheProgram) {
  const int32_t n = AddUser("Zed", 10, "RIGHT");
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenUserFile((inst_.data / "").string(), f));
    UserRecord u;
    ASSERT_TRUE(f.Read(n, u));
    u.flagLetters = std::string(26, ' ');
    u.flagLetters[20] = 'U';
    ASSERT_TRUE(f.Write(n, u));
  }
  const fs::path bin = tree_.MakeDir("bin");
  SetBinDirectory(bin.string());
  struct Case {
    const char* name;
    bool installed;
    std::vector<std::string> argv;  // empty: no hand-off
    const char* logged;
  };
  const Case cases[] = {
      {"zed.uucp", false, {}, "CH 1 TUUCP is not installed: an ordinary session\r\n"},
      {"zed.uucp", true, {"tuucp", "1", "/A"}, nullptr},
      {"zed.ppp", true, {}, "CH 1 Start file START not found\r\n"},  // no flag I
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bin / "tuucp");
    if (c.installed) tree_.WriteExecutable("bin/tuucp", "#!/bin/sh\nexit 0\n");
    fs::remove(inst_.data / "bbs.log");
    auto p = Started("1 /AC /B14400");
    ScriptedCaller caller(caller_, {{"<2>", std::string(c.name) + "\r"}, {"<3>", "right\r"}});
    std::vector<std::string> ran;
    SessionSeams seams;
    seams.runProgram = [&](const std::vector<std::string>& argv, int) {
      ran = argv;
      if (!ran.empty()) ran[0] = fs::path(ran[0]).filename().string();
      return 0;
    };
    SessionController ctl(*p, seams);
    ctl.Run();
    EXPECT_EQ(ran, c.argv);
    const std::string log = Data("bbs.log");
    EXPECT_NE(log.find("Logoff: 1 Zed"), std::string::npos) << log;
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
  SetBinDirectory("");
}

// The probe found ANSI but the record says RIP: prompt 426, and the
// default answer takes the probed terminal.
TEST_F(SessionControllerTest, ATerminalThatDidNotAnswerAsRipLosesRip) {
  const int32_t n = AddUser("Zed", 10, "RIGHT");
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenUserFile((inst_.data / "").string(), f));
    UserRecord u;
    ASSERT_TRUE(f.Read(n, u));
    u.emulation = 3;
    ASSERT_TRUE(f.Write(n, u));
  }
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"}, {"<426>", "\r"}});
  SessionController ctl(*p);
  ctl.Run();
  EXPECT_TRUE(caller.done());
  EXPECT_EQ(User(n).emulation, 1);
}

// With remoteSysopLevel 0 a sysop on a line works at 254, for this call
// only: the record keeps 255 although the logon limit wrote the record (a
// new day reset the minutes of today). An expired account's lowered level
// and limit are what the logon limit really changes, and are written.
TEST_F(SessionControllerTest, TheLogonLimitWritesOnlyWhatItChanged) {
  struct Case {
    const char* what;
    int16_t level;
    const char* expiry;
    int workingLevel;
    int16_t levelAfter, limitAfter;
  };
  const Case cases[] = {
      {"a remote sysop on a new day", 255, "", 254, 255, 60},
      {"an expired account", 20, "261201", 10, 10, 2},
  };
  config_.remoteSysopLevel = 0;
  config_.systemPassword = "SYSPASS";
  config_.newUserSecurity = 10;
  WriteConfig();
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    n = AddUser("User" + std::to_string(n + 1), c.level, "RIGHT");
    {
      rec::RecordFile f;
      ASSERT_TRUE(OpenUserFile((inst_.data / "").string(), f));
      UserRecord u;
      ASSERT_TRUE(f.Read(n, u));
      u.lastCallDate = "261218";
      u.minutesToday = 30;
      u.expiryDate = c.expiry;
      ASSERT_TRUE(f.Write(n, u));
    }
    auto p = Started("1 /AC /B14400");
    std::vector<std::pair<std::string, std::string>> script = {{"<2>", std::to_string(n) + "\r"},
                                                               {"<3>", "right\r"}};
    // The sysop answers the system password; the expired account's notice
    // pauses for a key.
    script.push_back(c.level >= 255 ? std::pair{"<6>", "syspass\r"} : std::pair{"<412>", " "});
    ScriptedCaller caller(caller_, script);
    int working = -1;
    SessionSeams seams;
    seams.runSession = [&](CallerSession& s) {
      // A write of the caller's record during the call keeps the level too.
      UpdateUserRecord(s, 0, [](UserRecord& u) { u.posts += 1; });
      working = s.ctx.currentUser.securityLevel;
      return std::string();
    };
    SessionController ctl(*p, seams);
    ctl.Run();
    EXPECT_EQ(working, c.workingLevel);
    const UserRecord u = User(n);
    EXPECT_EQ(u.securityLevel, c.levelAfter);
    EXPECT_EQ(u.dailyTimeLimit, c.limitAfter);
    EXPECT_EQ(u.minutesToday, 0);
    EXPECT_EQ(u.posts, 1);
  }
}

// A wrong system password ends the call, but the sysop is told first.
TEST_F(SessionControllerTest, AWrongSystemPasswordIsToldBeforeTheHangUp) {
  config_.systemPassword = "SYSPASS";
  WriteConfig();
  AddUser("Boss", 255, "RIGHT");
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {{"<2>", "boss\r"}, {"<3>", "right\r"}, {"<6>", "right\r"}});
  SessionController c(*p);
  c.Run();
  EXPECT_TRUE(caller.done());
  const size_t told = caller.all().find("<500>");
  ASSERT_NE(told, std::string::npos) << caller.all();
  EXPECT_GT(told, caller.all().find("<6>"));
  EXPECT_EQ(Data("bbs.log"), "CH 1 User # 1 INVALID SYSTEM PASSWORD\r\n");
}

// Lines sent to the channel reach its caller at the next input prompt,
// and "@@KILL" ends the call there.
TEST_F(SessionControllerTest, ChannelMessagesReachTheCallerAtThePrompts) {
  AddUser("Zed", 10, "RIGHT");
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"},
                                  {"Hello from channel 2", "fine\r"}});
  const std::string control = (inst_.control / "").string();
  std::string first, second;
  bool carrierAfterKill = true;
  SessionSeams seams;
  seams.runSession = [&](CallerSession& s) {
    SharedLocks other(control, 2);
    EXPECT_EQ(SendChannelMessage(other, control, 1, "Hello from channel 2"), QueueSend::kSent);
    std::string mode;
    first = InputLine(s.keys, mode, "Say: ");
    EXPECT_EQ(SendChannelKill(other, control, 1), QueueSend::kSent);
    mode.clear();
    second = InputLine(s.keys, mode, "Again: ");
    carrierAfterKill = s.keys.CheckCarrier();
    return std::string();
  };
  SessionController ctl(*p, seams);
  ctl.Run();
  EXPECT_TRUE(caller.done());
  EXPECT_EQ(first, "fine");
  EXPECT_EQ(second, "");
  EXPECT_FALSE(carrierAfterKill);
  const std::string& seen = caller.all();
  EXPECT_LT(seen.find("Say: "), seen.find("Hello from channel 2"));
  EXPECT_LT(seen.find("Again: "), seen.find("<405>"));
  EXPECT_FALSE(fs::exists(inst_.control / ChannelQueueName(1)));
  EXPECT_NE(Data("bbs.log").find("Logoff: 1 Zed"), std::string::npos);
}

// F4 and Shift-F4 on the sysop's keyboard change the caller's level on
// disk; nothing else of the record.
TEST_F(SessionControllerTest, TheSysopsLevelKeysWriteTheRecord) {
  AddUser("Zed", 10, "RIGHT");
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"}});
  std::vector<int> levels;
  SessionSeams seams;
  seams.runSession = [&](CallerSession& s) {
    for (int key : {FunctionKey(4), FunctionKey(4), FunctionKey(4, kModShift)}) {
      UpdateUserRecord(s, 0, [](UserRecord& u) { u.posts += 1; });  // another change on disk
      console_.PushKey(key);
      s.keys.GetKey();
      levels.push_back(User(1).securityLevel);
      EXPECT_EQ(s.ctx.currentUser.securityLevel, levels.back());
    }
    return std::string();
  };
  SessionController ctl(*p, seams);
  ctl.Run();
  EXPECT_EQ(levels, (std::vector<int>{15, 20, 15}));
  EXPECT_EQ(User(1).posts, 3);
}

// The node was killed during a call; by the time it starts again another
// call is on the line. The old session is finished once (charged up to its
// caller's last prompt) and the new caller logs in.
TEST_F(SessionControllerTest, ASessionLeftByAKilledNodeIsFinishedWhenItsCallIsGone) {
  AddUser("Zed", 10, "RIGHT");
  AddUser("Amy", 10, "PASS");
  {
    auto p = Started("1 /AC /B14400");
    OnlineMark mark;
    mark.userNumber = 1;
    mark.handle = "Zed";
    mark.logonMinute = 13 * 60 + 20;
    mark.callDate = "261219";
    mark.logonHour = 14;
    mark.logonMinuteOfHour = 20;
    mark.connectSpeed = 14400;
    ASSERT_TRUE(MarkChannelOnline(p->control, 1, mark));
    // The memory line names no calls: a stamp naming one is another call.
    ASSERT_TRUE(WriteCallStamp(CallStampPath(p->ctx.controlDir, 1),
                               {"the-old-call", 1, "Zed", 13 * 60 + 35}));
  }
  auto p = Started("1 /AC /B14400");
  EXPECT_FALSE(p->resume);
  EXPECT_TRUE(p->staleSession);
  ScriptedCaller caller(caller_, {{"<2>", "amy\r"}, {"<3>", "pass\r"}});
  SessionController ctl(*p);
  EXPECT_EQ(ctl.Run(), 0);
  EXPECT_TRUE(caller.done());
  EXPECT_EQ(Data("bbs.log"),
            "CH 1 User #1 Zed: the call of the session left behind is gone; its session is finished\r\n"
            "CH 1 Logoff: 1 Zed time on 15\r\n"
            "CH 1 *12-19-2026 13:50:01\r\n"
            "CH 1 Login: 2 Amy\r\n"
            "CH 1 Start file START not found\r\n"
            "CH 1 Logoff: 2 Amy time on 0\r\n");
  EXPECT_EQ(User(1).totalMinutes, 15);
  HourlyCounts hours;
  ASSERT_TRUE(ReadHourlyUsage((inst_.data / "").string(), hours));
  EXPECT_EQ(hours[13], 15);
  EXPECT_EQ(Status(*p, 1).userNumber, 0);
  EXPECT_FALSE(fs::exists(CallStampPath(p->ctx.controlDir, 1)));

  // Started again now, nothing is left to finish or resume.
  auto again = Started("1 /AC /B14400");
  EXPECT_FALSE(again->resume);
  EXPECT_FALSE(again->staleSession);
}

// A write of the caller's record that fails is logged, not passed over.
TEST_F(SessionControllerTest, AFailedWriteAfterTheLoginIsLogged) {
  const int32_t n = AddUser("Zed", 10, "RIGHT");
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenUserFile((inst_.data / "").string(), f));
    UserRecord u;
    ASSERT_TRUE(f.Read(n, u));
    u.emulation = 3;  // so the terminal question comes between read and write
    ASSERT_TRUE(f.Write(n, u));
  }
  auto p = Started("1 /AC /B14400");
  ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"}, {"<426>", "\r"}});
  caller.onTrigger = [&](const std::string& trigger) {
    if (trigger == "<426>") fs::resize_file(inst_.data / "USERFILE.DAT", 0);
  };
  SessionController ctl(*p);
  ctl.Run();
  EXPECT_TRUE(caller.done());
  const std::string log = Data("bbs.log");
  EXPECT_NE(log.find("CH 1 User #1 calls and terminal not written: "), std::string::npos) << log;
}

// decision: logoff batch quoted (docs/DECISIONS.md).
TEST(LogoffBatch, BuiltAndMadeRunnable) {
  EXPECT_EQ(BuildLogoffBatch(0, 1, 1), "");
  EXPECT_EQ(BuildLogoffBatch(1, 2, 2), "");
  EXPECT_EQ(BuildLogoffBatch(1, 1, 3), "CALL LOGOFF.CMD 1 3\r\n");
  EXPECT_EQ(BuildLogoffBatch(2, 4, 0), "CALL LOGOFF.CMD 4 0\r\n");
  quorim::testing::TempTree t;
  const std::string dir = t.root().string() + "/";
  std::vector<std::string> missing;
  EXPECT_EQ(ShellFormOfBatch("CALL LOGOFF.CMD 1 3\r\n", dir, &missing), "");
  EXPECT_EQ(missing, std::vector<std::string>{"LOGOFF.CMD"});
  t.Write("logoff.cmd", "echo hi\n");
  EXPECT_EQ(ShellFormOfBatch("CALL LOGOFF.CMD 1 3\r\n", dir),
            "/bin/sh " + ShellQuote(dir + "logoff.cmd") + " 1 3\n");
}

TEST(LogonTexts, ByteForByte) {
  EXPECT_EQ(LogonStampText({2026, 1, 2, 3, 4, 5, 0, 5, 1}), "*01-02-2026 03:04:05");
  EXPECT_EQ(LoginLogText(12, "Zed"), "Login: 12 Zed");
  EXPECT_EQ(CallerListSpeed(2400, "2400/ARQ"), "  2400 ARQ");
  EXPECT_EQ(CallerListSpeed(0, "CONSOLE"), "     0 ");
}

}  // namespace
}  // namespace quorim::node
