// A caller's time on line: the allowance set at logon (daily limit less the
// minutes used today, the event cut-off, closed hours, an exclusive event,
// an expired account), the minutes left during the call (with the charge in
// credits per minute), and the caller's account settings turned into the
// terminal state the output uses.
#pragma once

#include <cstdint>
#include <string>

#include "common/terminal/caller_output.h"
#include "common/context/channel_context.h"
#include "common/records/user_record.h"
#include "platform/clock.h"

namespace quorim {

// The call's minutes (all minutes of the day or counts of minutes).
struct SessionTime {
  int logonMinute = 0;      // minute of the day at logon
  int minutesAllowed = 0;   // minutes this call may last
  int minutesOn = 0;        // minutes since logon
  int timeLeft = 0;         // minutes left; -1 when credits ran out
  int timeAdjustment = 0;   // minutes added by the sysop and by chats
  int minutesToEvent = kNoEventDue;
  std::string callDate;     // "yymmdd"
};

// The settings the time rules read (from MAIN.CFG).
struct SessionTimeSettings {
  int creditsPerMinute = 0;
  int remoteSysopLevel = 0;
  std::string closedFrom;   // "HH:MM"; "00:00" or empty: never closed
  std::string closedUntil;
  int newUserSecurity = 0;
};

// The current minute of the day from Clock(): seconds since midnight,
// rounded, divided by 60.
int CurrentMinuteOfDay();

// Recomputes minutesOn and timeLeft at minute of the day now. With a user on
// and creditsPerMinute set, timeLeft is at most what the caller's credits
// still buy; a timeLeft of 0 then becomes -1 (used up).
void UpdateTimeLeft(SessionTime& t, int now_minute, const SessionTimeSettings& cfg,
                    bool user_on, int32_t credits);

// True when minute lies in the closed hours. A window whose end is before its
// start runs across midnight (23:00 - 06:00 closes the night).
bool InClosedHours(int minute, const std::string& closed_from, const std::string& closed_until);

// The level a caller works at: a remote 255 (or above) becomes 254 unless the
// system lets sysops in remotely (remoteSysopLevel set).
int EffectiveSecurityLevel(int level, bool local_line, int remote_sysop_level);

// True when the record's expiry date ("yymmdd", first character a digit) is
// before today ("yymmdd"). Two-digit years 80..99 are 1980..1999.
bool AccountExpired(const std::string& expiry, const std::string& today);

enum class LogonLimit {
  kAllowed,         // minutesAllowed is set
  kExclusiveEvent,  // an exclusive event runs: prompt 289, no minutes
  kClosed,          // closed hours: prompt 399, then hang up
};

struct LogonLimitResult {
  LogonLimit outcome = LogonLimit::kAllowed;
  int effectiveLevel = 0;      // the level for this call (in memory only)
  bool cutByEvent = false;     // prompt 290 with the minutes
  bool expired = false;        // prompt 412; level and daily limit changed
  bool minutesReset = false;   // a new day: minutes today back to 0
  bool recordChanged = false;  // write the record back (only what changed)
};

// Sets t.minutesAllowed at logon from the caller's record (rec, changed in
// place where the rules say so: minutes today reset on a new day, an expired
// account dropped to new-user security with 2 minutes a day). t.logonMinute,
// t.callDate and t.minutesToEvent must be set. exclusive_event: OFFLINE.EVT
// exists with a size above 0. today: "yymmdd".
LogonLimitResult ComputeLogonLimit(SessionTime& t, UserRecord& rec, const SessionTimeSettings& cfg,
                                   bool local_line, bool exclusive_event,
                                   const std::string& today);

// Tells the caller what ComputeLogonLimit decided (prompts 289, 399 with
// "from - until" after a 5-second wait, 290 when announce, 412), pausing as
// the rules say. Returns true when the caller must be hung up.
bool AnnounceLogonLimit(CallerOutput& out, const LogonLimitResult& r, const SessionTime& t,
                        const SessionTimeSettings& cfg, bool announce);

// The context's time fields (logonMinute, minutesAllowed, minutesOn,
// timeLeft, timeAdjustment, minutesToEvent, callDate) and back.
SessionTime SessionTimeOf(const ChannelContext& ctx);
void StoreSessionTime(ChannelContext& ctx, const SessionTime& t);
// The time settings of MAIN.CFG.
SessionTimeSettings SessionTimeSettingsOf(const MainConfig& cfg);
// UpdateTimeLeft on the context (a user is on while userNumber > 0; the
// credits are currentUser's).
void UpdateContextTimeLeft(ChannelContext& ctx, int now_minute);
// ComputeLogonLimit on the context's currentUser (not written back: write it
// when recordChanged), with the line local when localMode is set.
LogonLimitResult SetSessionTimeLimit(ChannelContext& ctx, bool exclusive_event,
                                     const std::string& today);

// Age at date today: this year - birth year - 1, plus 1 when the birthday's
// month is past, plus 1 in the month itself when the day is not after
// today; at least 1.
int CallerAge(const UserRecord& rec, const LocalTime& today);

// Applies ctx.currentUser to the context: callerAge, the level (with the
// remote sysop clamp), emulation (RIP and the graphical client show as type
// 2 on a local line), linesPerPage and screenRows (at least 24), the colour
// strings (cleared for plain-text callers), brightColors and boldOn.
void ApplyUserSettings(ChannelContext& ctx, const LocalTime& today);

}  // namespace quorim
