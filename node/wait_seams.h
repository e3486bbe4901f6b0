// What the waiting node (WaitForCaller) asks of the parts around it: the
// control panel and its keys, the command files of other programs, the
// channel-1 duties and events, and the offline wait of the other channels.
// Each is filled in by the node (NodeWaitSeams); an empty one does nothing.
#pragma once

#include <functional>

#include "node/caller_session.h"

namespace quorim::node {

// Where the wait goes after a duty or a key.
enum class WaitStep {
  kGoOn,            // the loop goes on
  kStartOver,       // back to the start: POLL<ch>.NET, events reread, modem initialised
  kInitialise,      // back to "Initializing" (modem initialised again)
  kShutdown,        // the wait returns with localMode -1
  kLocalLogin,      // the wait returns with localMode 1 (key L)
  kFastLocalLogin,  // the same with fastLocalLogin (key F)
};

struct WaitSeams {
  // The control panel on the console: mode 0 full drawing, 1 refresh of the
  // changing parts, 2..5 help page of one shift state's function keys, 6
  // help page of the panel keys.
  std::function<void(CallerSession&, int mode)> drawPanel;
  // One key from the local keyboard (a byte or an extended key of
  // platform/keys.h) while no ring is pending; the wait has already shown a
  // blanked panel again. PgUp/PgDn are the wait's own (help pages).
  std::function<WaitStep(CallerSession&, int key)> panelKey;
  // The start of a wait: every POLL<ch>.NET, until none is left.
  std::function<void(CallerSession&)> runPollFiles;
  // The start of a wait: EVENTS.CFG read into the events table.
  std::function<void(CallerSession&)> loadEvents;
  // Channel 1, each pass while no ring is pending: the daily maintenance,
  // the mail poll (secondsWaited: since this wait began) and at most one
  // due event.
  std::function<WaitStep(CallerSession&, int64_t secondsWaited)> channelOneDuties;
  // Channels above 1, every 10 seconds: OFFLINE.EVT tested and, while it is
  // there, the offline wait; kInitialise after an offline period.
  std::function<WaitStep(CallerSession&)> offlineCheck;
  // Every 5 seconds while no ring is pending: CMD<ch>.FLG obeyed.
  std::function<WaitStep(CallerSession&)> commandFile;
  // Before every action of the wait: the idle minutes counted.
  std::function<void(CallerSession&)> countIdleMinutes;
  // On every return for a call: ctx.minutesToEvent (logs "NHE").
  std::function<void(CallerSession&)> computeMinutesToEvent;
};

}  // namespace quorim::node
