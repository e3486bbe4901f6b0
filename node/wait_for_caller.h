// WaitForCaller: the idle state of a node on a modem channel. It
// initialises the modem with the channel's strings, counts rings up to
// answerRings, reads caller identification, answers, parses the connect
// result and returns to the session controller with the connect speed set;
// meanwhile it keeps the control panel, hands the sysop's keys to the
// panel and runs what the WaitSeams ask for (command files, channel-1
// duties, the offline wait).
#pragma once

#include <functional>
#include <string>

#include "node/caller_session.h"
#include "node/wait_seams.h"
#include "platform/console.h"
#include "platform/record_file.h"

namespace quorim::node {

// Caller identification of the call being answered (the modem's "NAME" and
// "NMBR" lines before the answer).
struct CallerId {
  std::string name;    // "JOHN DOE"
  std::string number;  // "555-123-4567"
};

// What the wait works with besides the session.
struct WaitPlace {
  Console* console = nullptr;          // the local keyboard and screen; null: none
  rec::RecordFile* control = nullptr;  // control.dat, for the channel's activity; null: not kept
  CallerId* callerId = nullptr;        // where the caller-ID goes; null: not kept
  // Where the node's own log lines go while its console is a terminal (the
  // panel is there, so they cannot go to the console); empty: nowhere.
  std::function<void(const std::string&)> log;
};

// Log texts of the wait.
inline constexpr char kNoCarrierLog[] = "NO CARRIER";
// Written each time the modem is ready for a call (after the
// initialisation and the duties of the first pass): to a headless console,
// else to WaitPlace::log. Whoever starts the node waits for it.
inline constexpr char kWaitingLine[] = "Waiting for a caller";
inline constexpr int kBelowMinimumSpeedPrompt = 398;
// How long a ring, or an answer, may go without a connect.
inline constexpr int64_t kAnswerLimitMs = 60000;
// The pause after a connect before the call goes to the session.
inline constexpr int64_t kSettleMs = 1000;

// Waits for the next call on s.ctx's modem line (s.ctx.serialHandle).
// Returns true for a call: ctx.localMode 0 with ctx.connectSpeed and
// s.connectText set for a modem call, or ctx.localMode 1 for a local login
// (s.fastLocalLogin for the fast one) with speed 0 and "CONSOLE"; in both
// cases ctx.minutesToEvent has been computed. Returns false with
// ctx.localMode -1 to shut the node down (a panel key, a command file, or
// the line's device gone). All waiting is on Clock(): one WaitAnyReadable
// on the line and the console, waking at least once a second.
bool WaitForCaller(CallerSession& s, const WaitSeams& seams, const WaitPlace& place = {});

}  // namespace quorim::node
