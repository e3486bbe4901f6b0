/*
 * Writes the text files that tell a door who is calling, on which port and speed, and for how
 * long, and stores the point where the session resumes. One builder per format turns the channel
 * context into lines, BuildDropFiles pairs the texts with their names, and WriteDropFiles puts
 * them in the channel's work directory and, when asked, in the main directory too. The main
 * directory is shared between channels, so a caller that wants copies there must hold a lock from
 * before the write until RemoveMainDirectoryDropFiles has run, as RunDoor does. Fields are known
 * to a door by line number alone, so a value that is missing still needs its line.
 */
#include "node/drop_files.h"

#include <cstdio>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/channel_status.h"
#include "common/services/logs.h"
#include "common/terminal/session_time.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

constexpr int kDropFileMode = 0600;  // they describe the caller

// Lines joined with CR LF after each; a value never carries a line end or
// another control character, which would shift every line after it.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += StripControlCharacters(l) + "\r\n";
  return out;
}

std::string Trimmed(const std::string& s) { return std::string(TrimRight(s)); }
std::string Num(int64_t n) { return FormatInteger(n); }
std::string Flag(bool b) { return b ? "1" : "0"; }

bool Local(const ChannelContext& ctx) { return ctx.localMode != 0; }

int32_t LineSpeed(const ChannelContext& ctx) {
  return ctx.channelConfig.reportLockedSpeed != 0 ? ctx.channelConfig.lockedSpeed
                                                  : ctx.connectSpeed;
}

std::string CallerName(const ChannelContext& ctx) {
  return Trimmed(ctx.mainConfig.aliasesAllowed != 0 ? ctx.currentUser.handle
                                                    : ctx.currentUser.realName);
}

std::string TwoDigits(int n) {
  char buf[8];
  // The remainder lets years share this helper: 2024 becomes "24", and month 3 becomes "03".
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

std::string MonthDayYear(const LocalTime& t) {
  return TwoDigits(t.month) + "/" + TwoDigits(t.day) + "/" + TwoDigits(t.year);
}

// "yymmdd" as "mm/dd/yy"; anything else as "00/00/00".
std::string StoredDateAsMonthDayYear(std::string_view yymmdd) {
  if (yymmdd.size() < 6) return "00/00/00";
  // Tests for digits only, not for a real date: "240305" becomes "03/05/24", and a blank or
  // damaged field gives the zero date.
  for (size_t i = 0; i < 6; ++i) {
    if (yymmdd[i] < '0' || yymmdd[i] > '9') return "00/00/00";
  }
  return std::string(yymmdd.substr(2, 2)) + "/" + std::string(yymmdd.substr(4, 2)) + "/" +
         std::string(yymmdd.substr(0, 2));
}

// Gives 30 lines, and a door reads each by its place. The time left is turned from minutes into
// seconds with two decimals, so 30 minutes reads 1800.00. The last value of the list is the time
// of day in seconds: 13:05:09 gives 46800 + 300 + 9 = 47109. A connect speed of 0 is written as
// "KB".
std::string ChainTxt(const ChannelContext& ctx, const LocalTime& now) {
  const UserRecord& u = ctx.currentUser;
  std::vector<std::string> l{
      Num(ctx.userNumber),
      ToUpperAscii(TrimRight(u.handle)),
      ToUpperAscii(TrimRight(u.realName)),
      "",
      Num(ctx.callerAge),
      "M",
      "100",
      MonthDayYear(now),
      "80",
      "25",
      Num(u.securityLevel),
      Flag(u.securityLevel == 255),
      "0",
      Flag(ctx.emulation != 0),
      Flag(!Local(ctx) && ctx.comPort != 0),
      FormatNumberField(7, 2, static_cast<float>(ctx.timeLeft) * 60.0F),
      ctx.textDir,
      ctx.dataDir,
      // The log's real name: a door opening the spelling of another file
      // system would not find it here.
      ctx.dataDir + kSystemLogName,
      ctx.connectSpeed == 0 ? std::string("KB") : Num(ctx.connectSpeed),
      Local(ctx) ? std::string("0") : Num(DoorPortNumber(ctx)),
      Trimmed(ctx.mainConfig.systemName),
      Trimmed(ctx.mainConfig.sysopName),
      Num(now.hour * 3600 + now.minute * 60 + now.second),
  };
  // Five zero lines and the line format complete the 30; they hold their places even though the
  // values are fixed.
  for (int i = 0; i < 5; ++i) l.emplace_back("0");
  l.emplace_back("8N1");
  return Lines(l);
}

std::string DorinfoDef(const ChannelContext& ctx) {
  const UserRecord& u = ctx.currentUser;
  const std::string name = CallerName(ctx);
  // Splits at the first blank only: "Mary Ann Lee" becomes "Mary" and "Ann Lee". A name of one
  // word gets a single blank as its second part.
  const size_t blank = name.find(' ');
  const std::string first = blank == std::string::npos ? name : name.substr(0, blank);
  const std::string rest = blank == std::string::npos ? " " : name.substr(blank + 1);
  return Lines({
      Trimmed(ctx.mainConfig.systemName),
      Trimmed(ctx.mainConfig.sysopName),
      " ",
      Local(ctx) ? std::string("COM0") : "COM" + Num(DoorPortNumber(ctx)),
      Num(LineSpeed(ctx)) + " BAUD,N,8,1",
      "0",
      first,
      rest,
      Trimmed(u.city) + ", " + FitLeft(u.state, 3),
      Flag(ctx.emulation != 0),
      Num(u.securityLevel),
      Num(ctx.timeLeft),
  });
}

std::string DoorSys(const ChannelContext& ctx) {
  const UserRecord& u = ctx.currentUser;
  const std::string sysop = Trimmed(ctx.mainConfig.sysopName);
  return Lines({
      Local(ctx) ? std::string("COM0:") : "COM" + Num(DoorPortNumber(ctx)) + ":",  // 1
      Num(LineSpeed(ctx)),
      "8",
      Num(ctx.channel),
      Num(ctx.connectSpeed),  // 5
      "Y",
      "N",
      "N",
      "N",
      CallerName(ctx),  // 10
      Trimmed(u.city) + ", " + Trimmed(u.state),
      Trimmed(u.phone1),
      Trimmed(u.phone2),
      kDropFilePasswordPlaceholder,  // 14: never the password
      Num(u.securityLevel),          // 15
      Num(u.totalCalls),
      StoredDateAsMonthDayYear(u.lastCallDate),
      Num(static_cast<int64_t>(ctx.timeLeft) * 60),
      Num(ctx.timeLeft),
      ctx.emulation != 0 ? "GR" : "NG",  // 20
      "23",
      "N",
      "",
      "",
      "",  // 25
      Num(ctx.userNumber),
      "N",
      "0",
      "0",
      "0",  // 30
      "99999",
      "00/00/00",
      Trimmed(ctx.systemPaths.data),
      Trimmed(ctx.systemPaths.text),
      sysop,  // 35
      sysop,
      "00:01",
      "N",
      "N",
      "Y",  // 40
      "1",
      "0",
      "00/00/00",
      "00:00",
      "00:00",  // 45
      "99",
      "0",
      "999999",
      "0",
      "Comment",  // 50
      "0",
      "0",
  });
}

// Both the handle and the real name are written here, on the first and last lines, whatever the
// alias setting that CallerName follows.
std::string DoorfileSr(const ChannelContext& ctx) {
  const UserRecord& u = ctx.currentUser;
  return Lines({
      Trimmed(u.handle),
      Flag(ctx.emulation != 0),
      "-1",
      Num(u.pageLength),
      " " + Num(LineSpeed(ctx)) + " ",
      Local(ctx) ? std::string("0") : Num(DoorPortNumber(ctx)),
      Num(ctx.timeLeft),
      Trimmed(u.realName),
  });
}

std::string DorinfoName(int n) { return "DORINFO" + std::to_string(n) + ".DEF"; }

// The main directory's copy of each file: DORINFO<ch>.DEF for the own
// channel whatever its number, so no two channels share one.
std::string MainDirectoryName(const ChannelContext& ctx, const std::string& name) {
  return name.rfind("DORINFO", 0) == 0 ? DorinfoName(ctx.channel) : name;
}

}  // namespace

int DoorPortNumber(const ChannelContext& ctx) {
  // Port 66 becomes 2, while 64 and below stay as they are.
  return ctx.comPort > 64 ? ctx.comPort - 64 : ctx.comPort;
}

std::vector<DropFile> BuildDropFiles(const ChannelContext& ctx, const LocalTime& now) {
  return {
      {"CHAIN.TXT", ChainTxt(ctx, now)},
      {DorinfoName(ctx.channel > 9 ? 1 : ctx.channel), DorinfoDef(ctx)},
      {"DOOR.SYS", DoorSys(ctx)},
      {"DOORFILE.SR", DoorfileSr(ctx)},
  };
}

// A failed write does not stop the rest: each failure is logged, the other files and the resume
// point are still tried, and the first failure is returned.
IoStatus WriteDropFiles(CallerSession& s, const DropFileOptions& opt) {
  ChannelContext& ctx = s.ctx;
  // Must come before the files are built, since they quote ctx.timeLeft.
  UpdateContextTimeLeft(ctx, CurrentMinuteOfDay());
  IoStatus first = IoStatus::Ok();
  auto note = [&](const IoStatus& st, const std::string& what) {
    if (st) return;
    s.Log(what + ": " + st.message);
    // first still tests true while nothing has failed, so later failures are logged without
    // replacing it.
    if (first) first = st;
  };
  for (const DropFile& f : BuildDropFiles(ctx, Clock().NowLocal())) {
    note(RewriteFile(JoinPath(ctx.workDir, f.name), f.text, kDropFileMode),
         "Drop file " + f.name + " not written");
    if (opt.mainDirectoryCopies) {
      const std::string name = MainDirectoryName(ctx, f.name);
      note(RewriteFile(JoinPath(ctx.mainDir, name), f.text, kDropFileMode),
           "Drop file " + name + " not written in the main directory");
    }
  }
  rec::RecordFile control;
  IoStatus st = OpenChannelStatusFile(ctx.controlDir, ctx.mainConfig.channels, control);
  if (st) {
    // The clock values are stored beside the resume name and kind, so the record holds the
    // session's timing as it stood when the door was started.
    st = UpdateChannelStatus(control, ctx.channel, [&](ChannelStatus& r) {
      r.resumeName = s.resumeName.substr(0, 8);
      r.resumeKind = static_cast<int16_t>(s.resumeKind);
      r.logonMinute = ctx.logonMinute;
      r.timeAdjustment = ctx.timeAdjustment;
      r.minutesToEvent = ctx.minutesToEvent;
    });
  }
  note(st, "Resume point not stored");
  return first;
}

// Removes the files of every channel, not just this one's, so it may run only while no other
// channel's door is using its copies. RunDoor calls it under the lock, before writing and again
// after the door ends.
void RemoveMainDirectoryDropFiles(const ChannelContext& ctx) {
  const std::string dir = ctx.mainDir.empty() ? "." : ctx.mainDir;
  for (const char* name : {"CHAIN.TXT", "DOOR.SYS", "DOORFILE.SR"}) {
    DeleteFileIfPresent(ResolvePath(JoinPath(ctx.mainDir, name)));
  }
  // Every channel's DORINFO<n>.DEF: one a killed node left goes too.
  for (const std::string& name : ListDirectory(dir, "DORINFO*.DEF")) {
    // "DORINFO" takes 7 characters and ".DEF" 4, so DORINFO12.DEF, 13 long, leaves the 2
    // characters "12". The pattern ensures at least 11, which keeps the subtraction from wrapping.
    const std::string_view n = std::string_view(name).substr(7, name.size() - 11);
    // The pattern also matches names such as DORINFO.DEF or DORINFOX.DEF; without a plain number
    // they are not a channel's file and stay.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string_view::npos) continue;
    DeleteFileIfPresent(JoinPath(ctx.mainDir, name));
  }
}

}  // namespace quorim::node
