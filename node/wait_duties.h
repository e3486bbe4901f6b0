// What channel 1's waiting node does besides waiting: the daily
// maintenance, the mail poll, the timed events of EVENTS.CFG; and what
// every channel's wait keeps: the events table, the idle minutes and the
// minutes to the next event. Also the two starters of the outside mail
// tosser (BuildLogoffCommand for after a call, StartMailTosser).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/context/channel_context.h"
#include "node/caller_session.h"
#include "node/command_files.h"
#include "node/node_startup.h"
#include "node/wait_seams.h"
#include "platform/clock.h"

namespace quorim::node {

// One event of the table: what the wait keeps of an EVENTS.CFG record.
struct EventSlot {
  int record = 0;       // its record number
  int startMinute = 0;  // 0: not used
  int16_t exclusive = 0;
  std::string lastRunDate;  // yymmdd
  std::string command;
};

// The first entry, in file order, that is due at minute now of the day
// today: start minute not 0 and at most now, not yet run today. -1: none.
int DueEventIndex(const std::vector<EventSlot>& events, int now, const std::string& today);

// Minutes from now to the nearest exclusive (non-zero) event, wrapping past
// midnight (0..1439; one at 0 minutes that already ran today does not
// count), or to closedFrom unless it is "00:00" or blank; 32767 when
// nothing counts.
int16_t MinutesToEvent(const std::vector<EventSlot>& events, int now, const std::string& today,
                       const std::string& closedFrom);

// "*MM-DD-YYYY HH:MM:SS Executed Event <command>".
std::string EventLogText(const LocalTime& t, const std::string& command);

// Mail for the outside tosser: no BT*.FLG in the main directory and one of
// LOCAL.NET, DISTRIB.NET, SPOOL.NET in the data directory not empty.
bool MailForTosser(const ChannelContext& ctx);

// The lines channel 1 runs after a call or a sysop console session
// ("" on other channels): "TME 1 /TOSS" when MailForTosser; "TSCAN 1"
// when NEWUPLDS.LST of the main directory is not empty, after CR LF when
// the text is not empty.
std::string BuildLogoffCommand(const ChannelContext& ctx);

// When MailForTosser: the modem off hook and "TME <ch> /TOSS" run. True
// when it ran.
bool StartMailTosser(CallerSession& s, const WaitActions& actions);

// Writes only the maintenanceDate field of MAIN.CFG record 1 in mainDir,
// so a change the sysop saved meanwhile stays.
IoStatus WriteMaintenanceDate(const std::string& mainDir, const std::string& date);

// The real node's actions: the modem off hook through the channel's modem
// layer, the activity in control.dat, the node's console.
WaitActions NodeWaitActions(NodeProcess& p);

// The duties of one node's wait, with the state they keep between waits.
class WaitDuties {
 public:
  explicit WaitDuties(const WaitActions& actions) : actions_(actions) {}

  // The start of a wait: the events table read from EVENTS.CFG (a missing
  // file is made empty), and the idle mark set to now.
  void LoadEvents(CallerSession& s);
  // Channel 1, each pass: the daily maintenance (kInitialise after it), the
  // mail poll once more than pollSeconds have passed (kStartOver), the
  // first due event (kStartOver); kGoOn when nothing was due.
  WaitStep ChannelOneDuties(CallerSession& s, int64_t secondsWaited);
  // Channel 1 adds the minutes since the idle mark to SystemStatistics;
  // every channel sets the mark to now.
  void CountIdleMinutes(CallerSession& s);
  // ctx.minutesToEvent from the table and closedFrom; logs "NHE <n>".
  void ComputeMinutesToEvent(CallerSession& s);

  const std::vector<EventSlot>& events() const { return events_; }

 private:
  WaitStep DailyMaintenance(CallerSession& s, const std::string& today);
  WaitStep RunEvent(CallerSession& s, EventSlot& e, const LocalTime& now);

  const WaitActions& actions_;
  std::vector<EventSlot> events_;
  // Events this process ran, by record, with the date: a run date that
  // could not be written still keeps the event from running twice.
  std::map<int, std::string> ran_;
  int idleMark_ = -1;
  int ignoredLogged_ = 0;
};

}  // namespace quorim::node
