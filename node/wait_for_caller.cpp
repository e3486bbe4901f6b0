#include "node/wait_for_caller.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/connect_speed_counts.h"
#include "common/services/modem.h"
#include "node/chain_command.h"
#include "node/channel_marks.h"
#include "node/modem_result.h"
#include "node/node_startup.h"  // WithLineLent
#include "platform/clock.h"
#include "platform/keys.h"

namespace quorim::node {

namespace {

constexpr int64_t kRefreshMs = 10000;
constexpr int64_t kOfflineCheckMs = 10000;
constexpr int64_t kCommandFileMs = 5000;
// The longest the wait sleeps without looking at its clocks.
constexpr int64_t kWakeMs = 1000;

int64_t Now() { return Clock().MonotonicMs(); }

class Waiter {
 public:
  Waiter(CallerSession& s, const WaitSeams& seams, const WaitPlace& place)
      : s_(s), ctx_(s.ctx), seams_(seams), place_(place) {
    serial_.channel = ctx_.channel;
    serial_.comPort = ctx_.comPort;
    serial_.config = ctx_.channelConfig;
    serial_.mainDir = ctx_.mainDir;
    serial_.console = place_.console;
  }

  bool Run();

 private:
  enum class Next { kLoop, kStartOver, kInitialise, kReturnCall, kShutdown };

  // The modem layer works on a SerialChannel; the line is lent to it for
  // each operation and is back in ctx.serialHandle for everything else
  // (the seams run programs on it).
  template <typename F>
  auto WithSerial(F f) {
    return WithLineLent(serial_, ctx_.serialHandle, f);
  }

  void Activity(const std::string& text) {
    if (!place_.control) return;
    if (IoStatus st = SetChannelActivity(*place_.control, ctx_.channel, text); !st) {
      s_.Log("Channel status not written: " + st.message);
    }
  }
  // The panel is drawn only where somebody can see it: a headless console
  // would write it into the node's log every ten seconds.
  bool CanShowPanel() const { return place_.console && place_.console->Interactive(); }
  void Draw(int mode) {
    if (CanShowPanel() && seams_.drawPanel) seams_.drawPanel(s_, mode);
  }
  void ShowPanelIfBlank() {
    if (!panelShown_) {
      Draw(0);
      panelShown_ = true;
    }
    blankMark_ = Now();
  }
  void CountIdle() {
    if (seams_.countIdleMinutes) seams_.countIdleMinutes(s_);
  }
  bool RingPending() const { return rings_ > 0; }

  // Waits ms unless a RING comes first (rang is then set); other bytes
  // from the modem are dropped.
  void Pause(int64_t ms, bool& rang);
  void StartOfWait();
  void Initialise();
  Next Step(WaitStep step);
  Next ModemLine(const std::string& line);
  Next Connect(const std::string& line);
  Next Key(int key);
  Next Pass();
  int64_t NextWakeMs() const;
  bool ForCall(bool local, bool fast);

  CallerSession& s_;
  ChannelContext& ctx_;
  const WaitSeams& seams_;
  WaitPlace place_;
  SerialChannel serial_;
  ModemResultLines lines_;

  int64_t waitStart_ = 0;
  int64_t lastRefresh_ = 0;
  int64_t lastFlagCheck_ = 0;
  int64_t lastOfflineCheck_ = 0;
  int64_t blankMark_ = 0;
  int rings_ = 0;
  int64_t ringMark_ = 0;  // the first ring, then the answer
  bool panelShown_ = false;
  bool announced_ = false;  // "Waiting for a caller" said since the initialisation
  int helpPage_ = 6;
  CallerId callerId_;
};

void Waiter::StartOfWait() {
  if (seams_.runPollFiles) seams_.runPollFiles(s_);
  if (seams_.loadEvents) seams_.loadEvents(s_);
  if (ctx_.serialHandle) ctx_.serialHandle->SetBaudRate(ctx_.channelConfig.lockedSpeed);
  const int64_t now = Now();
  waitStart_ = lastRefresh_ = lastFlagCheck_ = lastOfflineCheck_ = now;
}

void Waiter::Pause(int64_t ms, bool& rang) {
  if (rang) return;
  Line* line = ctx_.serialHandle.get();
  if (!line) {
    Clock().SleepMs(ms);
    return;
  }
  const int64_t end = Now() + ms;
  for (int64_t left = ms; left > 0; left = end - Now()) {
    const std::array<int, 1> fds{line->ReadableFd()};
    if (Clock().WaitAnyReadable(fds, left) < 0) continue;
    uint8_t buf[256];
    const int n = line->Read(buf, sizeof buf, 0);
    if (n < 0) {
      Clock().SleepMs(end - Now());  // the device is gone: the loop says so
      return;
    }
    if (n == 0) {
      // Readable with nothing to read: not a wake to spin on.
      Clock().SleepMs(std::min<int64_t>(left, 100));
      continue;
    }
    std::string text;
    for (int i = 0; i < n; ++i) {
      if (lines_.Feed(buf[i], text) && text == "RING") rang = true;
    }
    if (rang) return;
  }
}

void Waiter::Initialise() {
  Activity("Initializing");
  s_.fastLocalLogin = false;
  ctx_.localMode = 0;
  rings_ = 0;
  callerId_ = {};
  const bool carrier = WithSerial([](SerialChannel& ch) {
    const bool up = CheckCarrier(ch) == -1;
    if (up) HangUp(ch);
    SetDtr(ch, 1);
    return up;
  });
  if (carrier) s_.Log("A call was still up on the line: hung up");
  ctx_.carrier = 0;
  blankMark_ = Now();
  panelShown_ = false;
  ShowPanelIfBlank();
  helpPage_ = 6;
  // A caller who rings while the modem is initialised is not lost: a RING
  // among the replies, in what the purge throws away or during a pause
  // counts as a ring, and the pauses left are not made.
  bool rang = false;
  auto rings = [&rang](const std::vector<std::string>& replies) {
    for (const std::string& r : replies) {
      if (r == "RING") rang = true;
    }
  };
  Pause(1000, rang);
  const ChannelConfig& c = ctx_.channelConfig;
  if (!Trim(c.init1).empty()) {
    std::string reset = "ATH0V1";
    rings(WithSerial([&reset](SerialChannel& ch) { return SendModemCommand(ch, reset); }));
    Pause(2000, rang);
    for (const std::string* init : {&c.init1, &c.init2, &c.init3}) {
      std::string command = *init;
      if (Trim(command).empty()) continue;
      rings(WithSerial([&command](SerialChannel& ch) { return SendModemCommand(ch, command); }));
    }
  }
  Pause(1000, rang);
  // The purge: what is waiting is read and dropped (for at most 5 seconds).
  lines_.Reset();
  if (ctx_.serialHandle) {
    const int64_t end = Now() + 5000;
    uint8_t buf[256];
    int n = 0;
    while (Now() < end && (n = ctx_.serialHandle->Read(buf, sizeof buf, 0)) > 0) {
      std::string line;
      for (int i = 0; i < n; ++i) {
        if (lines_.Feed(buf[i], line) && line == "RING") rang = true;
      }
    }
  }
  lines_.Reset();
  Activity("Waiting...");
  Draw(1);
  if (rang) ModemLine("RING");
  announced_ = false;
  lastRefresh_ = Now();
}

bool Waiter::ForCall(bool local, bool fast) {
  s_.keys.BeginCall();
  if (local) {
    ctx_.localMode = 1;
    ctx_.connectSpeed = 0;
    s_.connectText = "CONSOLE";
    s_.fastLocalLogin = fast;
  }
  if (seams_.computeMinutesToEvent) seams_.computeMinutesToEvent(s_);
  if (place_.callerId) *place_.callerId = callerId_;
  return true;
}

Waiter::Next Waiter::Step(WaitStep step) {
  switch (step) {
    case WaitStep::kGoOn:
      return Next::kLoop;
    case WaitStep::kStartOver:
      return Next::kStartOver;
    case WaitStep::kInitialise:
      return Next::kInitialise;
    case WaitStep::kShutdown:
      return Next::kShutdown;
    case WaitStep::kLocalLogin:
      ForCall(true, false);
      return Next::kReturnCall;
    case WaitStep::kFastLocalLogin:
      ForCall(true, true);
      return Next::kReturnCall;
  }
  return Next::kLoop;
}

Waiter::Next Waiter::ModemLine(const std::string& line) {
  const ModemResultKind kind = ClassifyModemResult(line);
  const int answerRings = ctx_.mainConfig.answerRings;
  if (kind == ModemResultKind::kRing) {
    ++rings_;
    if (rings_ == 1) ringMark_ = Now();
    ShowPanelIfBlank();
    Activity("RING" + FormatIntegerSigned(rings_));
    Draw(1);
    if (rings_ == answerRings) {
      std::string answer = ctx_.channelConfig.answerCommand;
      WithSerial([&answer](SerialChannel& ch) {
        SendModemCommand(ch, answer);
        return 0;
      });
      ShowPanelIfBlank();
      ringMark_ = Now();
      Activity("Answering");
      Draw(1);
    }
    return Next::kLoop;
  }
  if (kind == ModemResultKind::kEcho) return Next::kLoop;
  if (rings_ < answerRings) {
    s_.Log("CID: " + line);
    if (line.substr(0, 4) == "NAME") callerId_.name = CallerIdName(line);
    if (line.substr(0, 4) == "NMBR") callerId_.number = CallerIdNumber(line);
    return Next::kLoop;
  }
  s_.Log("Modem Result: '" + line + "'");
  if (kind == ModemResultKind::kFax) {
    CountIdle();
    // Numbers only: nothing of the modem's line goes into the command.
    RunChainCommand(s_, "FAX.CMD" + FormatIntegerSigned(ctx_.channel) + FormatIntegerSigned(ctx_.comPort));
    return Next::kStartOver;
  }
  if (kind == ModemResultKind::kFaxData) return Next::kLoop;
  return Connect(line);
}

Waiter::Next Waiter::Connect(const std::string& line) {
  std::string text;
  int32_t rate = 0;
  ParseConnectResult(line, text, rate);
  if (rate == 0) {
    s_.Log(kNoCarrierLog);
    return Next::kInitialise;
  }
  CountIdle();
  Activity(text);
  Draw(1);
  s_.Log(text);
  if (IoStatus st = CountConnectSpeed(ctx_.dataDir, rate); !st) {
    s_.Log("CONNECT.DAT not written: " + st.message);
  }
  ctx_.localMode = 0;
  ctx_.connectSpeed = rate;
  s_.connectText = text;
  ctx_.carrier = -1;
  const ChannelConfig& c = ctx_.channelConfig;
  if (c.reportLockedSpeed == 0 && ctx_.serialHandle) ctx_.serialHandle->SetBaudRate(rate);
  if (rate < c.minimumSpeed) {
    s_.out.ShowPrompt(kBelowMinimumSpeedPrompt);
    Clock().SleepMs(4000);
    WithSerial([](SerialChannel& ch) {
      HangUp(ch);
      return 0;
    });
    ctx_.carrier = 0;
  }
  if (place_.console) (void)place_.console->ReadKey(0);
  Clock().SleepMs(kSettleMs);
  ForCall(false, false);
  return Next::kReturnCall;
}

Waiter::Next Waiter::Key(int key) {
  if (RingPending()) {
    if (key != 'H' && key != 'h') return Next::kLoop;
    // A byte to the modem aborts its answer.
    WithSerial([](SerialChannel& ch) {
      WriteSerial(ch, " ");
      return 0;
    });
    s_.Log(kNoCarrierLog);
    return Next::kInitialise;
  }
  ShowPanelIfBlank();
  if (key == key::kPgDn || key == key::kPgUp) {
    if (key == key::kPgDn) {
      helpPage_ = helpPage_ >= 6 ? 2 : helpPage_ + 1;
    } else {
      helpPage_ = helpPage_ <= 2 ? 6 : helpPage_ - 1;
    }
    Draw(helpPage_);
    return Next::kLoop;
  }
  // The keys that act count the idle minutes first (counting twice in one
  // minute adds nothing).
  static constexpr std::string_view kActionKeys = "F IWCLUSN?VTEMAZXYQ!*";
  const int upper = key < 128 ? std::toupper(key) : key;
  if (key == key::kEsc || (upper < 128 && kActionKeys.find(static_cast<char>(upper)) != std::string_view::npos) ||
      IsExtendedKey(key)) {
    CountIdle();
  }
  if (!seams_.panelKey) return Next::kLoop;
  return Step(seams_.panelKey(s_, key));
}

// One pass of the loop, after a wake.
Waiter::Next Waiter::Pass() {
  // The modem's bytes first: a ring must not wait behind a duty.
  if (ctx_.serialHandle) {
    uint8_t buf[256];
    for (;;) {
      const int n = ctx_.serialHandle->Read(buf, sizeof buf, 0);
      if (n < 0) {
        s_.Log("The modem's line " + ctx_.serialHandle->Name() + " is gone");
        return Next::kShutdown;
      }
      if (n == 0) break;
      for (int i = 0; i < n; ++i) {
        std::string line;
        if (!lines_.Feed(buf[i], line)) continue;
        const Next next = ModemLine(line);
        if (next != Next::kLoop) return next;
      }
    }
  }
  const int64_t now = Now();
  const int blankSeconds = ctx_.mainConfig.screenBlankSeconds;
  if (blankSeconds != 0 && !RingPending() && panelShown_ && now - blankMark_ >= int64_t{blankSeconds} * 1000) {
    if (CanShowPanel()) place_.console->ClearScreen();
    panelShown_ = false;
  }
  if (panelShown_ && !RingPending() && now - lastRefresh_ >= kRefreshMs) {
    Draw(1);
    lastRefresh_ = now;
  }
  if (RingPending()) {
    if (now - ringMark_ > kAnswerLimitMs) {
      s_.Log(kNoCarrierLog);
      return Next::kInitialise;
    }
  } else {
    if (ctx_.channel == 1) {
      if (seams_.channelOneDuties) {
        const Next next = Step(seams_.channelOneDuties(s_, (now - waitStart_) / 1000));
        if (next != Next::kLoop) return next;
      }
    } else if (now - lastOfflineCheck_ > kOfflineCheckMs) {
      lastOfflineCheck_ = now;
      if (seams_.offlineCheck) {
        const Next next = Step(seams_.offlineCheck(s_));
        if (next != Next::kLoop) return next;
      }
    }
    if (Now() - lastFlagCheck_ >= kCommandFileMs) {
      lastFlagCheck_ = Now();
      if (seams_.commandFile) {
        const Next next = Step(seams_.commandFile(s_));
        if (next != Next::kLoop) return next;
      }
    }
  }
  if (place_.console) {
    for (int key = place_.console->ReadKey(0); key != kNoKey; key = place_.console->ReadKey(0)) {
      const Next next = Key(key);
      if (next != Next::kLoop) return next;
    }
  }
  return Next::kLoop;
}

// Until the next thing falls due, at most kWakeMs.
int64_t Waiter::NextWakeMs() const {
  const int64_t now = Now();
  int64_t due = now + kWakeMs;
  if (RingPending()) {
    due = std::min(due, ringMark_ + kAnswerLimitMs + 1);
  } else {
    if (panelShown_) due = std::min(due, lastRefresh_ + kRefreshMs);
    due = std::min(due, lastFlagCheck_ + kCommandFileMs);
    const int blankSeconds = ctx_.mainConfig.screenBlankSeconds;
    if (blankSeconds != 0 && panelShown_) due = std::min(due, blankMark_ + int64_t{blankSeconds} * 1000);
  }
  return std::max<int64_t>(0, due - now);
}

bool Waiter::Run() {
  Next next = Next::kStartOver;
  for (;;) {
    switch (next) {
      case Next::kStartOver:
        StartOfWait();
        [[fallthrough]];
      case Next::kInitialise:
        Initialise();
        break;
      case Next::kReturnCall:
        return true;
      case Next::kShutdown:
        ctx_.localMode = -1;
        return false;
      case Next::kLoop:
        break;
    }
    next = Pass();
    if (next != Next::kLoop) continue;
    // Once a pass found nothing to do, the node's log says that the line
    // takes calls: a headless console is that log; beside a panel it is
    // the place's own.
    if (!announced_) {
      if (place_.console && !place_.console->Interactive()) {
        place_.console->Write(std::string(kWaitingLine) + "\r\n");
      } else if (place_.log) {
        place_.log(kWaitingLine);
      }
    }
    announced_ = true;
    const int lineFd = ctx_.serialHandle ? ctx_.serialHandle->ReadableFd() : -1;
    const int consoleFd = place_.console ? place_.console->ReadableFd() : -1;
    const std::array<int, 2> fds{lineFd, consoleFd};
    Clock().WaitAnyReadable(fds, NextWakeMs());
  }
}

}  // namespace

bool WaitForCaller(CallerSession& s, const WaitSeams& seams, const WaitPlace& place) {
  Waiter w(s, seams, place);
  return w.Run();
}

}  // namespace quorim::node
