#include "node/wait_for_caller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "common/records/connect_speed_counts.h"
#include "node/node_fixture.h"
#include "common/accounts/user_accounts.h"
#include "node/session_controller.h"
#include "platform/keys.h"

namespace quorim::node {
namespace {

// The test clock with things that happen at set times (the modem's rings
// and result lines, a key on the console): each is done when the node's
// sleeps and waits reach its time, as a real modem would speak while the
// node sleeps or waits.
class EventClock : public TestClock {
 public:
  using TestClock::TestClock;

  void At(int64_t ms, std::function<void()> what) {
    events_.insert({ms, std::move(what)});
  }

  void SleepMs(int64_t ms) override {
    const int64_t end = MonotonicMs() + std::max<int64_t>(ms, 0);
    RunUntil(end);
    TestClock::SleepMs(end - MonotonicMs());
  }

  int WaitAnyReadable(std::span<const int> fds, int64_t timeout_ms) override {
    const int found = TestClock::WaitAnyReadable(fds, 0);
    if (found >= 0 || timeout_ms == 0) return found;
    if (!events_.empty() && (timeout_ms < 0 || events_.begin()->first <= MonotonicMs() + timeout_ms)) {
      RunUntil(events_.begin()->first);
      return TestClock::WaitAnyReadable(fds, 0);
    }
    if (timeout_ms < 0) return -1;  // nothing will ever come
    AdvanceMs(timeout_ms);
    return -1;
  }

 private:
  // Moves to each event up to end in turn and does it.
  void RunUntil(int64_t end) {
    while (!events_.empty() && events_.begin()->first <= end) {
      auto it = events_.begin();
      const int64_t at = it->first;
      std::function<void()> what = std::move(it->second);
      events_.erase(it);
      if (at > MonotonicMs()) AdvanceMs(at - MonotonicMs());
      what();
    }
  }

  std::multimap<int64_t, std::function<void()>> events_;
};

// The modem on the far end of the line: "OK" to every command, the next of
// answers (or nothing when none is left) to the answer command; it keeps
// every command with the time it came. Carrier (DCD) only while connected.
class FakeModem {
 public:
  explicit FakeModem(MemoryLine* line) : line_(line) {
    line_->SetDtr(false);  // no carrier (DCD) in command mode
    line_->OnReceive([this](const uint8_t* d, size_t n) {
      raw_.append(reinterpret_cast<const char*>(d), n);
      if (connected_) {
        Online(std::string(reinterpret_cast<const char*>(d), n));
        return;
      }
      for (size_t i = 0; i < n; ++i) {
        if (d[i] != '\r') {
          pending_.push_back(static_cast<char>(d[i]));
          continue;
        }
        // A modem takes what comes before "AT" as noise.
        const size_t at = pending_.find("AT");
        const std::string cmd = at == std::string::npos ? pending_ : pending_.substr(at);
        pending_.clear();
        commands_.push_back(cmd);
        times_.push_back(Clock().MonotonicMs());
        if (cmd.rfind("ATA", 0) == 0) {
          if (!answers.empty()) {
            if (answers.front().rfind("CONNECT", 0) == 0) {
              line_->SetDtr(true);
              connected_ = true;
              seen_.clear();
            }
            line_->Write("\r\n" + answers.front() + "\r\n");
            answers.pop_front();
          }
        } else {
          line_->Write("\r\nOK\r\n");
        }
      }
    });
  }
  void Says(const std::string& line) { line_->Write("\r\n" + line + "\r\n"); }

  // While connected: the caller answers the terminal probe as an ANSI
  // terminal and each trigger of callerScript with its reply, in order.
  // The node initialising the modem again ends the call.
  std::deque<std::pair<std::string, std::string>> callerScript;

  std::deque<std::string> answers;
  const std::vector<std::string>& commands() const { return commands_; }
  int Count(const std::string& cmd) const {
    return static_cast<int>(std::count(commands_.begin(), commands_.end(), cmd));
  }
  // When cmd came the first time; -1 when never.
  int64_t TimeOf(const std::string& cmd) const {
    for (size_t i = 0; i < commands_.size(); ++i) {
      if (commands_[i] == cmd) return times_[i];
    }
    return -1;
  }
  std::vector<int64_t> TimesOf(const std::string& cmd) const {
    std::vector<int64_t> out;
    for (size_t i = 0; i < commands_.size(); ++i) {
      if (commands_[i] == cmd) out.push_back(times_[i]);
    }
    return out;
  }
  const std::string& raw() const { return raw_; }

 private:
  void Online(const std::string& bytes) {
    seen_ += bytes;
    if (seen_.find("ATH0V1\r") != std::string::npos) {
      connected_ = false;
      line_->SetDtr(false);
      pending_.clear();
      commands_.push_back("ATH0V1");
      times_.push_back(Clock().MonotonicMs());
      line_->Write("\r\nOK\r\n");
      return;
    }
    if (const size_t at = seen_.find("\x1b[6n"); at != std::string::npos) {
      seen_.erase(0, at + 4);
      line_->Write(std::string("\x1b[1;1R"));
    }
    while (!callerScript.empty()) {
      const size_t at = seen_.find(callerScript.front().first);
      if (at == std::string::npos) break;
      seen_.erase(0, at + callerScript.front().first.size());
      const std::string reply = callerScript.front().second;
      callerScript.pop_front();
      line_->Write(reply);
    }
  }

  MemoryLine* line_;
  bool connected_ = false;
  std::string seen_;
  std::string pending_, raw_;
  std::vector<std::string> commands_;
  std::vector<int64_t> times_;
};

class WaitForCallerTest : public NodeFixture {
 protected:
  WaitForCallerTest() {
    WritePrompts();
    config_.answerRings = 1;
    WriteConfig();
    channel_.comPort = 1;
    channel_.lockedSpeed = 38400;
    channel_.init1 = "ATZ";
    channel_.init2 = "ATE0V1Q0S0=0";
    channel_.answerCommand = "ATA";
    channel_.reportLockedSpeed = 1;
  }

  // Starts the node on channel 1 with the configuration as set, and the
  // modem on the line.
  void Start() {
    controller_.reset();
    modem_.reset();
    p_.reset();
    WriteConfig();
    ChannelConfig second = channel_;
    second.comPort = 0;
    std::vector<uint8_t> all = rec::EncodeNew(ChannelConfig::Layout(), channel_);
    std::vector<uint8_t> more = rec::EncodeNew(ChannelConfig::Layout(), second);
    all.insert(all.end(), more.begin(), more.end());
    WriteRecord("channelx.cfg", all);
    p_ = Process();
    ASSERT_TRUE(StartNode(Input("1"), *p_));
    modem_ = std::make_unique<FakeModem>(caller_);
    start_ = ev_.MonotonicMs();
    controller_ = std::make_unique<SessionController>(*p_);
    place_.console = &console_;
    place_.control = &p_->control;
    place_.callerId = &callerId_;
    // Seams that record what the wait asked for.
    seams_.drawPanel = [this](CallerSession&, int mode) { draws_.push_back(mode); };
    seams_.computeMinutesToEvent = [this](CallerSession& s) {
      ++computed_;
      s.ctx.minutesToEvent = 77;
    };
    seams_.countIdleMinutes = [this](CallerSession&) { ++idleCounts_; };
  }
  CallerSession& Session() { return controller_->session(); }
  bool Wait() { return WaitForCaller(Session(), seams_, place_); }
  // Something at ms after the start.
  void At(int64_t ms, std::function<void()> what) { ev_.At(start_ + ms, std::move(what)); }
  // A modem line at ms after the start.
  void ModemSaysAt(int64_t ms, const std::string& line) {
    At(ms, [this, line] { modem_->Says(line); });
  }
  int64_t Elapsed() { return ev_.MonotonicMs() - start_; }
  // The wait shuts down at the first command-file check after the modem
  // was initialised n times.
  void ShutDownAfterInitialisations(int n) {
    seams_.commandFile = [this, n](CallerSession&) {
      return modem_->Count("ATH0V1") >= n ? WaitStep::kShutdown : WaitStep::kGoOn;
    };
  }
  ConnectSpeedCounts Counts() {
    ConnectSpeedCounts c{};
    EXPECT_TRUE(ReadConnectSpeedCounts((inst_.data / "").string(), c));
    return c;
  }
  std::string Log() { return Data("bbs.log"); }
  MemoryLine& NodeLine() { return dynamic_cast<MemoryLine&>(*p_->ctx.serialHandle); }

  EventClock ev_{{2026, 12, 19, 13, 50, 0, 0, 6, 352}};
  ScopedTestClock eventScope_{&ev_};
  int64_t start_ = 0;  // the clock when the node had started
  ChannelConfig channel_;
  std::unique_ptr<NodeProcess> p_;
  std::unique_ptr<FakeModem> modem_;
  std::unique_ptr<SessionController> controller_;
  WaitSeams seams_;
  WaitPlace place_;
  CallerId callerId_;
  std::vector<int> draws_;
  int computed_ = 0;
  int idleCounts_ = 0;
};

TEST_F(WaitForCallerTest, AnswersAtTheAnswerRingWithCallerIdAndCountsTheSpeedClass) {
  config_.answerRings = 2;
  Start();
  modem_->answers = {"CONNECT 33600/ARQ"};
  ModemSaysAt(10000, "RING");
  ModemSaysAt(12000, "NAME = DOE,JOHN");
  ModemSaysAt(12500, "NMBR = 5551234567");
  ModemSaysAt(16000, "RING");
  ASSERT_TRUE(Wait());
  CallerSession& s = Session();
  EXPECT_EQ(s.ctx.localMode, 0);
  EXPECT_EQ(s.ctx.connectSpeed, 33600);
  EXPECT_EQ(s.connectText, "33600/ARQ");
  EXPECT_EQ(s.ctx.minutesToEvent, 77);
  EXPECT_EQ(computed_, 1);
  EXPECT_GE(idleCounts_, 1);
  // The reset, then the init strings in order, then the answer on ring 2.
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"ATH0V1", "ATZ", "ATE0V1Q0S0=0", "ATA"}));
  EXPECT_GE(modem_->TimeOf("ATA") - start_, 16000);
  EXPECT_LT(modem_->TimeOf("ATA") - start_, 16100);
  EXPECT_EQ(callerId_.name, "JOHN DOE");
  EXPECT_EQ(callerId_.number, "555-123-4567");
  const std::string log = Log();
  EXPECT_NE(log.find("CH 1 CID: NAME = DOE,JOHN\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 CID: NMBR = 5551234567\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 Modem Result: 'CONNECT 33600/ARQ'\r\nCH 1 33600/ARQ\r\n"), std::string::npos) << log;
  EXPECT_EQ(Counts(), (ConnectSpeedCounts{0, 0, 0, 0, 0, 0, 0, 1}));
  // The port stays at the locked speed (reportLockedSpeed is 1).
  EXPECT_EQ(NodeLine().BaudRate(), 38400);
  ChannelStatus st;
  ASSERT_TRUE(ReadChannelStatus(p_->control, 1, st));
  EXPECT_EQ(st.activity, "33600/ARQ");
  // The full drawing at the start, refreshes afterwards.
  ASSERT_FALSE(draws_.empty());
  EXPECT_EQ(draws_.front(), 0);
}

// decision: a caller who rings while the modem is initialised is answered
// on that ring, not on the next one.
TEST_F(WaitForCallerTest, DecisionARingDuringTheInitialisationCounts) {
  Start();
  modem_->answers = {"CONNECT 14400"};
  ModemSaysAt(2000, "RING");  // after ATH0V1, while the node waits 2 seconds
  ASSERT_TRUE(Wait());
  EXPECT_EQ(modem_->Count("ATA"), 1);
  // At once: the pauses left of the initialisation are not made.
  EXPECT_LT(modem_->TimeOf("ATA") - start_, 2100);
  EXPECT_EQ(modem_->Count("ATZ"), 1);  // the init strings still went out
  EXPECT_EQ(Session().ctx.connectSpeed, 14400);
}

// decision: one second after a connect, not 4 or 6, before the call goes
// on (to the network detection, which waits for the caller's first bytes).
TEST_F(WaitForCallerTest, DecisionOneSecondAfterTheConnect) {
  Start();
  modem_->answers = {"CONNECT 14400"};
  ModemSaysAt(10000, "RING");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(ev_.Sleeps().back(), kSettleMs);
  EXPECT_LT(Elapsed(), 10000 + 2 * kSettleMs);
}

TEST_F(WaitForCallerTest, ThePortFollowsTheConnectSpeedOnlyWithoutReportLockedSpeed) {
  for (const auto& [report, baud] : {std::pair{0, 2400}, {1, 38400}}) {
    SCOPED_TRACE(report);
    channel_.reportLockedSpeed = static_cast<int16_t>(report);
    Start();
    modem_->answers = {"CONNECT 2400"};
    ModemSaysAt(10000, "RING");
    ASSERT_TRUE(Wait());
    EXPECT_EQ(NodeLine().BaudRate(), baud);
    EXPECT_EQ(Session().ctx.connectSpeed, 2400);
  }
  EXPECT_EQ(Counts()[2], 2);  // 2400: record 3
}

// Rings below answerRings are not answered; a call that never connects is
// given up 60 seconds after its first ring, and the modem initialised again.
TEST_F(WaitForCallerTest, RingsBelowAnswerRingsAreNotAnsweredAndSixtySecondsEndTheRing) {
  config_.answerRings = 3;
  Start();
  ModemSaysAt(10000, "RING");
  ModemSaysAt(16000, "RING");
  ShutDownAfterInitialisations(2);
  EXPECT_FALSE(Wait());
  EXPECT_EQ(Session().ctx.localMode, -1);
  EXPECT_EQ(modem_->Count("ATA"), 0);
  EXPECT_EQ(modem_->Count("ATZ"), 2);
  const std::string log = Log();
  EXPECT_NE(log.find("CH 1 NO CARRIER\r\n"), std::string::npos) << log;
  // Initialised again a minute after the first ring, not before.
  EXPECT_GT(modem_->TimesOf("ATH0V1").back() - start_, 10000 + kAnswerLimitMs);
  EXPECT_LT(modem_->TimesOf("ATH0V1").back() - start_, 10000 + kAnswerLimitMs + 2000);
  EXPECT_EQ(computed_, 0);  // no call
  ChannelStatus st;
  ASSERT_TRUE(ReadChannelStatus(p_->control, 1, st));
  EXPECT_EQ(st.activity, "Waiting...");
}

// A connect that fails after the answer initialises the modem again and
// the next call is answered.
TEST_F(WaitForCallerTest, NoCarrierAfterTheAnswerInitialisesAgain) {
  Start();
  modem_->answers = {"NO CARRIER", "CONNECT 2400"};
  ModemSaysAt(10000, "RING");
  ModemSaysAt(40000, "RING");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Session().ctx.connectSpeed, 2400);
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"ATH0V1", "ATZ", "ATE0V1Q0S0=0", "ATA", "ATH0V1",
                                                          "ATZ", "ATE0V1Q0S0=0", "ATA"}));
  const std::string log = Log();
  EXPECT_NE(log.find("CH 1 Modem Result: 'NO CARRIER'\r\nCH 1 NO CARRIER\r\n"), std::string::npos) << log;
  EXPECT_EQ(Counts(), (ConnectSpeedCounts{0, 0, 1, 0, 0, 0, 0, 0}));
}

// A caller below the minimum speed hears prompt 398 and is hung up; the
// wait still returns the call (the login finds no carrier).
TEST_F(WaitForCallerTest, BelowTheMinimumSpeedTheCallerIsToldAndHungUp) {
  channel_.minimumSpeed = 9600;
  Start();
  modem_->answers = {"CONNECT 2400"};
  ModemSaysAt(10000, "RING");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Session().ctx.connectSpeed, 2400);
  EXPECT_EQ(Session().ctx.carrier, 0);
  EXPECT_NE(modem_->raw().find("<398>"), std::string::npos);
  // The prompt's 4 seconds, then DTR down for the hang-up's 2.
  const std::vector<int64_t> sleeps = ev_.Sleeps();
  const auto told = std::find(sleeps.begin(), sleeps.end(), 4000);
  ASSERT_NE(told, sleeps.end());
  EXPECT_NE(std::find(told, sleeps.end(), 2000), sleeps.end());
}

// Key H while a ring is pending aborts the answer with one blank to the
// modem; other keys wait.
TEST_F(WaitForCallerTest, KeyHWhileARingIsPendingAbortsTheAnswer) {
  config_.answerRings = 3;
  Start();
  int panelKeys = 0;
  seams_.panelKey = [&](CallerSession&, int) {
    ++panelKeys;
    return WaitStep::kGoOn;
  };
  ModemSaysAt(10000, "RING");
  At(11000, [this] { console_.PushKey('X'); });
  At(12000, [this] { console_.PushKey('h'); });
  ShutDownAfterInitialisations(2);
  EXPECT_FALSE(Wait());
  EXPECT_EQ(panelKeys, 0);
  EXPECT_EQ(modem_->Count("ATA"), 0);
  EXPECT_EQ(modem_->Count("ATH0V1"), 2);
  // The blank went out before the second initialisation, well inside the minute.
  const std::string& raw = modem_->raw();
  const size_t blank = raw.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(raw.find("ATH0V1", blank), raw.rfind("ATH0V1"));
  EXPECT_LT(modem_->commands().size(), 7u);
  EXPECT_NE(Log().find("CH 1 NO CARRIER\r\n"), std::string::npos);
  EXPECT_LT(modem_->TimesOf("ATH0V1").back() - start_, 20000);
}

// Keys with no ring pending: PgDn/PgUp turn the help pages (wrapping
// between 2 and 6); others go to the panel; L is a local login.
TEST_F(WaitForCallerTest, HelpPagesTurnAndPanelKeysDecide) {
  Start();
  std::vector<int> keys;
  seams_.panelKey = [&](CallerSession&, int key) {
    keys.push_back(key);
    return key == 'L' ? WaitStep::kLocalLogin : WaitStep::kGoOn;
  };
  At(10000, [this] {
    for (int k : {key::kPgDn, key::kPgDn, key::kPgUp, key::kPgUp, key::kPgUp, int{'I'}, int{'L'}}) {
      console_.PushKey(k);
    }
  });
  ASSERT_TRUE(Wait());
  EXPECT_EQ(keys, (std::vector<int>{'I', 'L'}));
  EXPECT_EQ(idleCounts_, 2);  // before each key that acts; the pages are no action
  std::vector<int> pages;
  for (int d : draws_) {
    if (d >= 2) pages.push_back(d);
  }
  EXPECT_EQ(pages, (std::vector<int>{2, 3, 2, 6, 5}));
  CallerSession& s = Session();
  EXPECT_EQ(s.ctx.localMode, 1);
  EXPECT_EQ(s.ctx.connectSpeed, 0);
  EXPECT_EQ(s.connectText, "CONSOLE");
  EXPECT_FALSE(s.fastLocalLogin);
  EXPECT_EQ(computed_, 1);
  EXPECT_EQ(modem_->Count("ATA"), 0);
}

// The duties of the seams come at their times: the command file every
// 5 seconds; on channel 1 the channel-1 duties each pass with the seconds
// since the wait began; a start over runs the poll files and events again.
TEST_F(WaitForCallerTest, SeamsAreCalledAtTheirTimes) {
  Start();
  std::vector<int64_t> flagChecks, duties;
  int polls = 0, loads = 0;
  seams_.runPollFiles = [&](CallerSession&) { ++polls; };
  seams_.loadEvents = [&](CallerSession&) { ++loads; };
  seams_.commandFile = [&](CallerSession&) {
    flagChecks.push_back(ev_.MonotonicMs());
    if (flagChecks.size() == 3) return WaitStep::kStartOver;
    return flagChecks.size() == 5 ? WaitStep::kShutdown : WaitStep::kGoOn;
  };
  seams_.channelOneDuties = [&](CallerSession&, int64_t seconds) {
    duties.push_back(seconds);
    return WaitStep::kGoOn;
  };
  EXPECT_FALSE(Wait());
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(modem_->Count("ATH0V1"), 2);
  ASSERT_EQ(flagChecks.size(), 5u);
  for (size_t i = 1; i < flagChecks.size(); ++i) {
    if (i == 3) continue;  // across the start over
    EXPECT_EQ(flagChecks[i] - flagChecks[i - 1], 5000) << i;
  }
  // Once a second at most, never faster: the node does not busy-poll.
  ASSERT_GE(duties.size(), 8u);
  EXPECT_EQ(duties.front(), 4);  // after the 4 seconds of initialisation
  for (size_t i = 1; i < duties.size(); ++i) EXPECT_LE(duties[i] - duties[i - 1], 1) << i;
  EXPECT_LE(duties.size(), 40u);
}

// decision: no panel on a headless console (nobody sees it; it would fill
// the node's log every ten seconds).
TEST_F(WaitForCallerTest, DecisionNoPanelOnAHeadlessConsole) {
  Start();
  console_.SetInteractive(false);
  ShutDownAfterInitialisations(1);
  At(20000, [] {});
  EXPECT_FALSE(Wait());
  EXPECT_TRUE(draws_.empty());
  // It says the line is ready instead.
  EXPECT_NE(console_.Text().find(std::string(kWaitingLine) + "\r\n"), std::string::npos) << console_.Text();
}

// decision: the ready line beside a panel goes to the place's log (the
// node's standard error), once per initialisation, never onto the panel.
TEST_F(WaitForCallerTest, BesideAPanelTheReadyLineGoesToTheLog) {
  Start();
  std::vector<std::string> logged;
  place_.log = [&logged](const std::string& line) { logged.push_back(line); };
  ShutDownAfterInitialisations(1);
  At(20000, [] {});
  EXPECT_FALSE(Wait());
  EXPECT_FALSE(draws_.empty());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], kWaitingLine);
  EXPECT_EQ(console_.Text().find(kWaitingLine), std::string::npos) << console_.Text();
}

// A headless console is the log: the line is not said twice.
TEST_F(WaitForCallerTest, AHeadlessConsoleTakesTheReadyLineInsteadOfTheLog) {
  Start();
  console_.SetInteractive(false);
  int logged = 0;
  place_.log = [&logged](const std::string&) { ++logged; };
  ShutDownAfterInitialisations(1);
  At(20000, [] {});
  EXPECT_FALSE(Wait());
  EXPECT_EQ(logged, 0);
  EXPECT_NE(console_.Text().find(kWaitingLine), std::string::npos) << console_.Text();
}

// decision: a line whose device is gone ends the node instead of waiting
// on it for ever.
TEST_F(WaitForCallerTest, DecisionALineWhoseDeviceIsGoneShutsTheWaitDown) {
  Start();
  At(10000, [this] { caller_->Close(); });
  EXPECT_FALSE(Wait());
  EXPECT_EQ(Session().ctx.localMode, -1);
  EXPECT_NE(Log().find("is gone"), std::string::npos);
}

// The modem says FAX after the answer: the fax command runs with the
// channel and port, and the wait starts over.
TEST_F(WaitForCallerTest, AFaxCallRunsTheFaxCommandAndStartsOver) {
  Start();
  modem_->answers = {"+FCO"};
  ModemSaysAt(10000, "RING");
  ShutDownAfterInitialisations(2);
  EXPECT_FALSE(Wait());
  EXPECT_NE(Log().find("CH 1 Modem Result: '+FCO'\r\n"), std::string::npos);
  std::ifstream chain(inst_.home / "CHAIN1.CMD");
  std::string line;
  std::getline(chain, line);
  EXPECT_EQ(line, "FAX.CMD 1 1\r");
}

}  // namespace
}  // namespace quorim::node

namespace quorim::node {
namespace {

// The node's call loop with the wait: key L logs a caller in on the
// console, and after that call the node waits on its line again (ESC then
// shuts it down).
TEST_F(WaitForCallerTest, ALocalLoginFromTheWaitLogsInOnTheConsoleAndTheNodeWaitsAgain) {
  AddUser("Zed", 10, "RIGHT");
  Start();
  int waits = 0;
  seams_.runPollFiles = [&](CallerSession&) {
    if (++waits == 2) console_.PushKey(key::kEsc);
  };
  seams_.panelKey = [](CallerSession&, int key) {
    if (key == 'L') return WaitStep::kLocalLogin;
    return key == key::kEsc ? WaitStep::kShutdown : WaitStep::kGoOn;
  };
  At(10000, [this] {
    console_.PushKey('L');
    console_.PushInput("zed\rright\r");
  });
  SessionSeams session;
  session.waitForCaller = [this](CallerSession& s) { return WaitForCaller(s, seams_, place_); };
  controller_ = std::make_unique<SessionController>(*p_, session);
  EXPECT_EQ(controller_->Run(), 0);
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(modem_->Count("ATH0V1"), 2);
  EXPECT_EQ(modem_->Count("ATA"), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("CH 1 Login: 1 Zed"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 Logoff: 1 Zed"), std::string::npos) << log;
  // The login was on the console, not on the line.
  EXPECT_NE(console_.Text().find("<2>"), std::string::npos);
  EXPECT_EQ(modem_->raw().find("<2>"), std::string::npos);
}

}  // namespace
}  // namespace quorim::node

namespace quorim::node {
namespace {

// One node serves call after call: after the first caller's logoff and
// hang-up the modem is initialised again and the second caller logs in
// too (the first call's hang-up does not stay with the line).
TEST_F(WaitForCallerTest, TheNodeServesASecondCallAfterTheFirst) {
  for (const char* handle : {"Zed", "Amy"}) AddUser(handle, 10, "RIGHT");
  Start();
  modem_->answers = {"CONNECT 33600", "CONNECT 2400"};
  modem_->callerScript = {{"<2>", "zed\r"}, {"<3>", "right\r"}, {"<2>", "amy\r"}, {"<3>", "right\r"}};
  ModemSaysAt(10000, "RING");
  int waits = 0;
  seams_.runPollFiles = [&](CallerSession&) {
    if (++waits == 2) ModemSaysAt(Elapsed() + 10000, "RING");  // after the initialisation
  };
  seams_.commandFile = [&](CallerSession&) { return waits >= 3 ? WaitStep::kShutdown : WaitStep::kGoOn; };
  SessionSeams session;
  session.waitForCaller = [this](CallerSession& s) { return WaitForCaller(s, seams_, place_); };
  // Each session ends as the logoff command does: the key layer hangs up.
  session.runSession = [](CallerSession& s) {
    s.keys.HangUp();
    return std::string();
  };
  controller_ = std::make_unique<SessionController>(*p_, session);
  EXPECT_EQ(controller_->Run(), 0);
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(modem_->Count("ATA"), 2);
  const std::string log = Log();
  EXPECT_NE(log.find("CH 1 Logoff: 1 Zed"), std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 Logoff: 2 Amy"), std::string::npos) << log;
  EXPECT_TRUE(modem_->callerScript.empty());
  EXPECT_EQ(Counts(), (ConnectSpeedCounts{0, 0, 1, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace quorim::node
