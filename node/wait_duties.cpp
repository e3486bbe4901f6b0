/*
 * Carries out the work a node does while it waits for a call. ChannelOneDuties tries the daily
 * maintenance, then the mail poll, then the first due event, and starts at most one of them per
 * pass; the WaitStep it returns tells the caller how to continue. LoadEvents must run first, since
 * it fills the event table and sets the idle mark that the other methods use. An event's run date
 * is kept both in the events file and in memory, and either one stops a second run on that day.
 */
#include "node/wait_duties.h"

#include <algorithm>
#include <optional>

#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/event_entry.h"
#include "common/records/main_config.h"
#include "common/records/shared_file.h"
#include "common/records/system_statistics.h"
#include "common/services/modem.h"
#include "node/channel_marks.h"
#include "node/offline_event.h"
#include "node/session_controller.h"  // LogonStampText
#include "platform/paths.h"

namespace quorim::node {

// The start minute only has to be reached, not matched: an event set for minute 120 is still due
// at 190 if the channel was busy in between.
int DueEventIndex(const std::vector<EventSlot>& events, int now, const std::string& today) {
  for (size_t i = 0; i < events.size(); ++i) {
    const EventSlot& e = events[i];
    if (e.startMinute != 0 && e.startMinute <= now && e.lastRunDate != today)
      return static_cast<int>(i);
  }
  return -1;
}

int16_t MinutesToEvent(const std::vector<EventSlot>& events, int now, const std::string& today,
                       const std::string& closedFrom) {
  int best = kNoEventDue;
  for (const EventSlot& e : events) {
    if (e.exclusive == 0 || e.startMinute == 0) continue;
    // The remainder of a negative number is negative in C++, hence the added 1440. Start 60 at now
    // 1380 gives -1320, then 120 minutes.
    const int d = ((e.startMinute - now) % 1440 + 1440) % 1440;
    // Only an event starting this very minute needs its run date checked. One that started earlier
    // has already wrapped to tomorrow: start 300 at now 600 gives 1140.
    if (d == 0 && e.lastRunDate == today) continue;
    best = std::min(best, d);
  }
  const std::string closed(TrimRight(closedFrom));
  if (!closed.empty() && closed != "00:00") {
    best = std::min(best, ((ParseTimeOfDay(closed) - now) % 1440 + 1440) % 1440);
  }
  return static_cast<int16_t>(best);
}

std::string EventLogText(const LocalTime& t, const std::string& command) {
  return LogonStampText(t) + " Executed Event " + command;
}

// Any BT*.FLG counts as busy, including the one a validating channel makes, so the tosser is not
// started while such a flag exists.
bool MailForTosser(const ChannelContext& ctx) {
  FileSearch busy;
  if (!busy.First(JoinPath(ctx.mainDir, "BT*.FLG")).empty()) return false;
  for (const char* queue : {"LOCAL.NET", "DISTRIB.NET", "SPOOL.NET"}) {
    if (GetFileSize(ResolvePath(JoinPath(ctx.dataDir, queue))) > 0) return true;
  }
  return false;
}

std::string BuildLogoffCommand(const ChannelContext& ctx) {
  if (ctx.channel != 1) return "";
  std::string text;
  if (MailForTosser(ctx)) text = "TME 1 /TOSS";
  if (GetFileSize(ResolvePath(JoinPath(ctx.mainDir, "NEWUPLDS.LST"))) > 0) {
    if (!text.empty()) text += "\r\n";
    text += "TSCAN 1";
  }
  return text;
}

// The mail is checked first, so the modem is left alone when there is nothing to toss.
bool StartMailTosser(CallerSession& s, const WaitActions& actions) {
  if (!MailForTosser(s.ctx)) return false;
  actions.OffHook();
  actions.Run(s, "TME" + FormatIntegerSigned(s.ctx.channel) + " /TOSS", false);
  return true;
}

IoStatus WriteMaintenanceDate(const std::string& mainDir, const std::string& date) {
  const rec::Layout<MainConfig>& layout = MainConfig::Layout();
  const rec::Field<MainConfig>* field = nullptr;
  for (const auto& f : layout.fields) {
    if (std::string_view(f.name) == "maintenanceDate") field = &f;
  }
  const std::string path = SharedFilePath(mainDir, kMainConfigFile);
  if (field == nullptr) return IoStatus::Fail(EINVAL, "find maintenanceDate in", path);
  File f;
  if (IoStatus st = OpenShared(path, Access::kReadWrite, Create::kNo, f); !st) return st;
  // A file shorter than one record is refused, so that the date is not written into a cut-off
  // configuration.
  if (FileSize(path) < static_cast<int64_t>(layout.size)) {
    return IoStatus::Fail(EBADMSG, "find a whole record in", path);
  }
  std::vector<uint8_t> bytes(field->width);
  rec::PutText(bytes.data(), bytes.size(), date);
  return WriteAt(f.fd(), field->offset, bytes, path);
}

WaitActions NodeWaitActions(NodeProcess& p) {
  WaitActions a;
  // The actions keep a reference to p, so the NodeProcess has to outlive them. Without a serial
  // handle, taking the modem off hook does nothing.
  a.offHook = [&p] {
    if (p.ctx.channel < 1 || !p.ctx.serialHandle) return;
    WithLineLent(p.serial, p.ctx.serialHandle, [](SerialChannel& ch) { TakeModemOffHook(ch); });
  };
  a.activity = [&p](const std::string& text) {
    if (p.control.is_open()) SetChannelActivity(p.control, p.ctx.channel, text);
  };
  a.console = p.console;
  return a;
}

void WaitDuties::LoadEvents(CallerSession& s) {
  std::vector<LoadedEvent> table;
  int ignored = 0;
  if (IoStatus st = ReadEventTable(s.ctx.mainDir, table, &ignored); !st) {
    s.Log("Events not read: " + st.message);
  }
  // The count is logged only when it differs from the last one, as the table is read again at each
  // start of a wait.
  if (ignored != ignoredLogged_) {
    ignoredLogged_ = ignored;
    if (ignored > 0) {
      s.Log(std::string(kEventsFile) + ": " + std::to_string(ignored) + " record(s) beyond the " +
            std::to_string(kEventTableSize) + " of the events table (or cut short) are not run");
    }
  }
  const std::string today = GetDateStamp();
  events_.clear();
  for (const LoadedEvent& l : table) {
    EventSlot e;
    e.record = l.record;
    e.startMinute = EventStartMinute(l.entry.startTime);
    e.exclusive = l.entry.exclusive;
    e.lastRunDate = l.entry.lastRunDate;
    e.command = l.entry.command;
    // The file may still hold an old date if writing it failed; the date remembered in ran_ takes
    // precedence.
    if (auto it = ran_.find(e.record); it != ran_.end() && it->second == today) e.lastRunDate = today;
    events_.push_back(std::move(e));
  }
  idleMark_ = MinuteOfDay();
}

void WaitDuties::CountIdleMinutes(CallerSession& s) {
  const int now = MinuteOfDay();
  if (s.ctx.channel == 1 && idleMark_ >= 0) {
    const int32_t minutes = GetElapsedMinutes(now, idleMark_);
    if (minutes > 0) {
      IoStatus st = UpdateSystemStatistics(s.ctx.dataDir, [minutes](SystemStatistics& t) {
        t.idleMinutesTotal += minutes;
        t.idleMinutesToday += minutes;
      });
      if (!st) s.Log("Idle minutes not counted: " + st.message);
    }
  }
  // The mark moves on in any case, so the same minutes are not added twice.
  idleMark_ = now;
}

void WaitDuties::ComputeMinutesToEvent(CallerSession& s) {
  s.ctx.minutesToEvent =
      MinutesToEvent(events_, MinuteOfDay(), GetDateStamp(), s.ctx.mainConfig.closedFrom);
  s.Log("NHE" + FormatIntegerSigned(s.ctx.minutesToEvent));
}

WaitStep WaitDuties::DailyMaintenance(CallerSession& s, const std::string& today) {
  CountIdleMinutes(s);
  actions_.Activity("Daily Maintenance");
  if (IoStatus st = WriteMaintenanceDate(s.ctx.mainDir, today); !st) {
    s.Log("Maintenance date not written: " + st.message);
  }
  // Once a day even when the date could not be stored.
  s.ctx.mainConfig.maintenanceDate = today;
  actions_.OffHook();
  actions_.Run(s, "TCLEANDB.EXE /DAILY", false);
  actions_.Activity("Waiting...");
  // The modem went off hook for the program: it is initialised again.
  return WaitStep::kInitialise;
}

WaitStep WaitDuties::RunEvent(CallerSession& s, EventSlot& e, const LocalTime& now) {
  CountIdleMinutes(s);
  const std::string today = DateStampOf(now);
  // The run is recorded before the command starts. An event that fails, has no command or cannot
  // go offline is therefore not tried again until the next day.
  if (IoStatus st = WriteEventRunDate(s.ctx.mainDir, e.record, today); !st) {
    s.Log("Event " + std::to_string(e.record) + ": run date not written: " + st.message);
  }
  e.lastRunDate = today;
  ran_[e.record] = today;
  const std::string command(TrimRight(e.command));
  if (command.empty()) {
    s.Log("Event " + std::to_string(e.record) + " has no command");
    return WaitStep::kGoOn;
  }
  // Only the value 1 takes the other channels off line, while MinutesToEvent counts any value
  // other than 0.
  const bool exclusive = e.exclusive == 1;
  if (exclusive) {
    std::string error;
    if (!CreateOfflineFlag(s.locks, s.ctx.mainDir, &error)) {
      // Running it with the other channels on line could harm what it works on.
      s.Log("Event " + std::to_string(e.record) + " not run: OFFLINE.EVT not made: " + error);
      return WaitStep::kStartOver;
    }
  }
  s.Log(EventLogText(Clock().NowLocal(), command));
  actions_.OffHook();
  {
    // The heartbeat lives in this inner block so that it has ended before the offline flag is
    // deleted.
    std::optional<OfflineHeartbeat> heartbeat;
    if (exclusive) heartbeat.emplace(OfflineFlagPath(s.ctx.mainDir), actions_.heartbeatMs);
    actions_.Run(s, command, false);
  }
  if (exclusive && !DeleteOfflineFlag(s.locks, s.ctx.mainDir)) {
    s.Log("OFFLINE.EVT not removed: EventLock not taken");
  }
  return WaitStep::kStartOver;
}

WaitStep WaitDuties::ChannelOneDuties(CallerSession& s, int64_t secondsWaited) {
  if (s.ctx.channel != 1) return WaitStep::kGoOn;
  // The clock is read once, so the date and the minute belong together even when midnight falls
  // during the pass.
  const LocalTime now = Clock().NowLocal();
  const std::string today = DateStampOf(now);
  if (std::string(TrimRight(s.ctx.mainConfig.maintenanceDate)) != today) {
    return DailyMaintenance(s, today);
  }
  const int16_t poll = s.ctx.mainConfig.pollSeconds;
  // With pollSeconds at 60, a wait of 60 seconds does not poll but 61 does; 0 turns polling off.
  if (poll > 0 && secondsWaited > poll) {
    CountIdleMinutes(s);
    actions_.Run(s, "TME" + FormatIntegerSigned(s.ctx.channel) + " /POLL", false);
    // The poll may have brought mail in, so the tosser gets its chance right after it.
    StartMailTosser(s, actions_);
    return WaitStep::kStartOver;
  }
  const int i = DueEventIndex(events_, now.hour * 60 + now.minute, today);
  if (i < 0) return WaitStep::kGoOn;
  return RunEvent(s, events_[static_cast<size_t>(i)], now);
}

}  // namespace quorim::node
