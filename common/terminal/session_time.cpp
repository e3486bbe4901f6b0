/*
 * Works out how long a call may last and how much of it is left, announces the limits, and turns
 * the user record into terminal state. The rules work on SessionTime, a copy of the context's time
 * fields; the wrappers near the end copy the fields out, run a rule and store them back. At logon
 * ComputeLogonLimit has to run before UpdateTimeLeft, because timeLeft is derived from
 * minutesAllowed. AnnounceLogonLimit decides nothing about the allowance and just reports the
 * result it is given.
 */
#include "common/terminal/session_time.h"

#include <algorithm>

#include "common/terminal/color_codes.h"
#include "common/base/dates.h"
#include "platform/clock.h"

namespace quorim {

int CurrentMinuteOfDay() {
  LocalTime t = Clock().NowLocal();
  int seconds = t.hour * 3600 + t.minute * 60 + t.second + (t.millis >= 500 ? 1 : 0);
  // Rounding can carry 23:59:59.500 to 86400 seconds, which is minute 1440; the remainder brings
  // it back to 0.
  return (seconds / 60) % 1440;
}

// Example: 60 minutes allowed, 20 used and no adjustment leave 40. At 5 credits a minute and 250
// credits, 100 are spent and 150 remain, which buy 30, so timeLeft becomes 30. The credits come in
// by value, so nothing is deducted from the record here.
void UpdateTimeLeft(SessionTime& t, int now_minute, const SessionTimeSettings& cfg, bool user_on,
                    int32_t credits) {
  t.minutesOn = GetElapsedMinutes(now_minute, t.logonMinute);
  t.timeLeft = t.minutesAllowed - t.minutesOn + t.timeAdjustment;
  if (cfg.creditsPerMinute == 0 || !user_on) return;
  int64_t rate = std::clamp(cfg.creditsPerMinute, 1, 100);
  // Minutes granted through timeAdjustment are free of charge. When they exceed the minutes on
  // line the product is negative, and the next line makes it 0.
  int64_t spent = (t.minutesOn - t.timeAdjustment) * rate;
  if (spent < 1) spent = 0;
  int64_t remaining = credits - spent;
  if (remaining < 1) remaining = 0;
  // The division rounds down, so a part of a minute is not granted, and the cap keeps the result
  // within the int16_t field it is later stored in.
  int64_t affordable = std::min<int64_t>(remaining / rate, 32000);
  if (t.timeLeft > affordable) t.timeLeft = static_cast<int>(affordable);
  if (t.timeLeft == 0) t.timeLeft = -1;
}

bool InClosedHours(int minute, const std::string& closed_from, const std::string& closed_until) {
  if (closed_from.empty() || closed_from == "00:00") return false;
  int from = ParseTimeOfDay(closed_from);
  int until = ParseTimeOfDay(closed_until);
  // Both ends count as closed. For 23:00 to 06:00, from is 1380 and until is 360, so minutes 1400
  // and 100 are closed and 720 is open.
  if (from <= until) return from <= minute && minute <= until;
  return minute >= from || minute <= until;  // across midnight
}

int EffectiveSecurityLevel(int level, bool local_line, int remote_sysop_level) {
  if (remote_sysop_level == 0 && level >= 255 && !local_line) return 254;
  return level;
}

namespace {
// "yymmdd" as a sortable "yyyymmdd".
std::string FullStamp(const std::string& s) {
  int yy = (s[0] - '0') * 10 + (s.size() > 1 && s[1] >= '0' && s[1] <= '9' ? s[1] - '0' : 0);
  return (yy >= 80 ? "19" : "20") + s;
}
}  // namespace

bool AccountExpired(const std::string& expiry, const std::string& today) {
  // FullStamp reads the first character as a digit, so an empty or non-numeric expiry is turned
  // away first and means that the account does not expire.
  if (expiry.empty() || expiry[0] < '0' || expiry[0] > '9' || today.empty()) return false;
  // The century makes text order match date order: 991231 becomes 19991231, which sorts before
  // 20250101. An account is still valid on the expiry day itself.
  return FullStamp(expiry) < FullStamp(today);
}

// The rules run in a fixed order and the first three exits skip the rest. The new-day reset comes
// before them, so it applies to sysops and refused callers too.
LogonLimitResult ComputeLogonLimit(SessionTime& t, UserRecord& rec, const SessionTimeSettings& cfg,
                                   bool local_line, bool exclusive_event,
                                   const std::string& today) {
  LogonLimitResult r;
  int used_today = 0;
  if (rec.lastCallDate == t.callDate) {
    used_today = rec.minutesToday;
  } else if (rec.minutesToday != 0) {
    rec.minutesToday = 0;
    r.minutesReset = true;
    r.recordChanged = true;
  }
  t.minutesAllowed = rec.dailyTimeLimit - used_today;
  r.effectiveLevel = EffectiveSecurityLevel(rec.securityLevel, local_line, cfg.remoteSysopLevel);
  // A working level of 255 is exempt from the event, closed-hours and expiry rules but keeps the
  // daily limit set above. A remote sysop clamped to 254 is not exempt.
  if (r.effectiveLevel >= 255) return r;
  if (exclusive_event) {
    t.minutesAllowed = 0;
    r.outcome = LogonLimit::kExclusiveEvent;
    return r;
  }
  if (InClosedHours(t.logonMinute, cfg.closedFrom, cfg.closedUntil)) {
    r.outcome = LogonLimit::kClosed;
    return r;
  }
  if (t.minutesToEvent < t.minutesAllowed) {
    t.minutesAllowed = t.minutesToEvent;
    r.cutByEvent = true;
  }
  if (AccountExpired(rec.expiryDate, today)) {
    t.minutesAllowed = 2;
    rec.securityLevel = static_cast<int16_t>(cfg.newUserSecurity);
    rec.dailyTimeLimit = 2;
    r.effectiveLevel = cfg.newUserSecurity;
    r.expired = true;
    r.recordChanged = true;
  }
  return r;
}

bool AnnounceLogonLimit(CallerOutput& out, const LogonLimitResult& r, const SessionTime& t,
                        const SessionTimeSettings& cfg, bool announce) {
  switch (r.outcome) {
    // No hang-up is asked for here, since ComputeLogonLimit has already set the allowance to 0.
    case LogonLimit::kExclusiveEvent:
      out.ShowPrompt(289);
      return false;
    case LogonLimit::kClosed:
      out.context().promptArgument = cfg.closedFrom + " - " + cfg.closedUntil;
      out.ShowPrompt(399);
      Clock().SleepMs(5000);
      return true;
    case LogonLimit::kAllowed:
      break;
  }
  if (r.cutByEvent && announce) {
    out.context().promptArgument = std::to_string(t.minutesToEvent);
    out.ShowPrompt(290);
    out.PauseForMore("");
  }
  // An event cut and an expired account can occur together, so both notices may be shown; announce
  // silences just the first.
  if (r.expired) {
    out.ShowPrompt(412);
    out.PauseForMore("");
  }
  return false;
}

int CallerAge(const UserRecord& rec, const LocalTime& today) {
  // Starts as if the birthday were still to come. Born 15 June 1980, on 15 June 2024: 43, plus 1
  // because the day has been reached, gives 44; a day earlier it stays 43.
  int age = today.year - rec.birthYear - 1;
  if (rec.birthMonth < today.month) ++age;
  if (rec.birthMonth == today.month && rec.birthDay <= today.day) ++age;
  return std::max(age, 1);
}

void ApplyUserSettings(ChannelContext& ctx, const LocalTime& today) {
  // This is a reference into ctx, so the clamped level below replaces the one in the context's
  // user record.
  UserRecord& rec = ctx.currentUser;
  bool local = ctx.localMode != 0;
  ctx.callerAge = static_cast<int16_t>(CallerAge(rec, today));
  rec.securityLevel = static_cast<int16_t>(
      EffectiveSecurityLevel(rec.securityLevel, local, ctx.mainConfig.remoteSysopLevel));
  ctx.emulation = rec.emulation;
  if (local && (ctx.emulation == kEmulationRip || ctx.emulation == kEmulationClient)) {
    ctx.emulation = kEmulationAnsiEnhanced;
  }
  ctx.linesPerPage = rec.pageLength;
  ctx.screenRows = std::max<int16_t>(rec.pageLength, 24);
  // Clearing comes first so that a plain-text caller keeps no codes from earlier settings.
  ctx.baseColor.clear();
  ctx.promptColor.clear();
  ctx.inputColor.clear();
  for (std::string& b : ctx.brightColors) b.clear();
  ctx.boldOn.clear();
  if (ctx.emulation != kEmulationAscii) {
    ctx.baseColor = MakeColorCode(rec.baseColorCode);
    ctx.promptColor = MakeColorCode(rec.promptColorCode);
    ctx.inputColor = MakeColorCode(rec.inputColorCode);
    const char bright[] = "\\]^_`ab";
    // The literal has seven characters, its first a single backslash, and the bound of 7 leaves
    // out the closing NUL.
    for (size_t i = 0; i < 7; ++i) ctx.brightColors[i] = std::string("\x03") + bright[i];
    ctx.boldOn = "\x1b[1m";
  }
}

SessionTime SessionTimeOf(const ChannelContext& ctx) {
  SessionTime t;
  t.logonMinute = ctx.logonMinute;
  t.minutesAllowed = ctx.minutesAllowed;
  t.minutesOn = ctx.minutesOn;
  t.timeLeft = ctx.timeLeft;
  t.timeAdjustment = ctx.timeAdjustment;
  t.minutesToEvent = ctx.minutesToEvent;
  t.callDate = ctx.callDate;
  return t;
}

void StoreSessionTime(ChannelContext& ctx, const SessionTime& t) {
  // Out-of-range values stop at the limit instead of wrapping: 40000 is stored as 32767, not as a
  // negative number.
  auto i16 = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  ctx.logonMinute = i16(t.logonMinute);
  ctx.minutesAllowed = i16(t.minutesAllowed);
  ctx.minutesOn = i16(t.minutesOn);
  ctx.timeLeft = i16(t.timeLeft);
  ctx.timeAdjustment = i16(t.timeAdjustment);
  ctx.minutesToEvent = i16(t.minutesToEvent);
  ctx.callDate = t.callDate;
}

SessionTimeSettings SessionTimeSettingsOf(const MainConfig& cfg) {
  SessionTimeSettings s;
  s.creditsPerMinute = cfg.creditsPerMinute;
  s.remoteSysopLevel = cfg.remoteSysopLevel;
  s.closedFrom = cfg.closedFrom;
  s.closedUntil = cfg.closedUntil;
  s.newUserSecurity = cfg.newUserSecurity;
  return s;
}

void UpdateContextTimeLeft(ChannelContext& ctx, int now_minute) {
  SessionTime t = SessionTimeOf(ctx);
  UpdateTimeLeft(t, now_minute, SessionTimeSettingsOf(ctx.mainConfig), ctx.userNumber > 0,
                 ctx.currentUser.credits);
  StoreSessionTime(ctx, t);
}

LogonLimitResult SetSessionTimeLimit(ChannelContext& ctx, bool exclusive_event,
                                     const std::string& today) {
  SessionTime t = SessionTimeOf(ctx);
  LogonLimitResult r = ComputeLogonLimit(t, ctx.currentUser, SessionTimeSettingsOf(ctx.mainConfig),
                                         ctx.localMode != 0, exclusive_event, today);
  // Passing the logon minute as the current one starts the count at the beginning of the call, so
  // timeLeft is the new allowance plus any adjustment, limited by credits.
  UpdateTimeLeft(t, t.logonMinute, SessionTimeSettingsOf(ctx.mainConfig), ctx.userNumber > 0,
                 ctx.currentUser.credits);
  StoreSessionTime(ctx, t);
  return r;
}

}  // namespace quorim
