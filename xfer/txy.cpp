/*
 * Frames one transfer: finds the installation's directories, reads the channel and caller records,
 * then runs an engine on the line. LoadInstallation fills the directories in TxyContext that
 * SetUpChannel reads, so it comes first unless the command is stand-alone. SetUpChannel's result
 * tells RunTxy whether to start and at what connect speed. A refusal travels as run=false with a
 * reason, so RunTxy is the one place that reports it.
 */
#include "xfer/txy.h"

#if __has_include("xfer/xymodem.h")
#define QUORIM_HAVE_XYMODEM 1
#endif

#include <cerrno>

#include "common/context/channel_context.h"
#include "common/records/channel_status.h"
#include "common/base/numbers.h"
#include "common/records/shared_file.h"
#include "common/records/user_record.h"
#include "platform/clock.h"
#include "xfer/transfer_log.h"
#include "xfer/zmodem.h"

namespace quorim::xfer {

// Stand-alone returns before touching ctx, so its directories stay as the caller set them. On
// failure *why is written without a check, so it must not be null.
bool LoadInstallation(const TxyCommand& cmd, const std::string& main_dir, TxyContext& ctx,
                      std::string* why) {
  if (cmd.stand_alone) return true;  // every file in the current directory
  ChannelContext cc;
  cc.mainDir = main_dir;
  IoStatus s = LoadSystemPaths(cc, cmd.channel);
  if (!s) {
    *why = s.message;
    return false;
  }
  // A directory that the path configuration leaves empty falls back to main_dir.
  ctx.control_dir = cc.controlDir.empty() ? main_dir : cc.controlDir;
  ctx.data_dir = cc.dataDir.empty() ? main_dir : cc.dataDir;
  // The transfer needs nothing from MAIN.CFG, but one that is there and
  // cannot be read means the installation is broken.
  s = LoadMainConfig(cc, false);
  // ENOENT is let through because a missing main configuration is acceptable; another error stops
  // the run.
  if (!s && s.error != ENOENT) {
    *why = s.message;
    return false;
  }
  return true;
}

// Works in stages, each of which may return early: stand-alone reads nothing, no_caller stops
// after the speed, and the rest needs a channel record with a user number.
ChannelSetup SetUpChannel(const TxyCommand& cmd, const TxyContext& ctx) {
  ChannelSetup s;
  if (cmd.stand_alone) return s;
  rec::RecordFile control;
  ChannelStatus cs;
  const std::string control_path = SharedFilePath(ctx.control_dir, kChannelStatusFile);
  IoStatus opened = OpenSharedRecords(ctx.control_dir, kChannelStatusFile, kChannelStatusSize,
                                      control, Access::kRead, Create::kNo);
  IoStatus read = opened ? ReadChannelStatus(control, cmd.channel, cs) : opened;
  bool have = read.ok();
  // Maps the recorded speed: 28800 stays 28800, 0 becomes 1, and a negative value becomes 0, the
  // same as when no record was read.
  if (have) s.connect_speed = cs.speed == 0 ? 1 : (cs.speed < 0 ? 0 : cs.speed);
  // Comes after the speed is taken but before a missing record counts as an error, so a run
  // without a caller still gets the speed when there is one.
  if (cmd.no_caller) return s;
  if (!have) {
    // A transfer needs the caller the channel serves.
    s.run = false;
    s.why = !opened ? "No channel record: " + opened.message
                    : "No channel record for channel " + std::to_string(cmd.channel) + " in " +
                          control_path;
    return s;
  }
  if (cs.userNumber == 0) {
    s.run = false;
    s.why = "No caller on channel " + std::to_string(cmd.channel) + " (" + control_path + ")";
    return s;
  }
  // Minutes of the day run from 0 to 1439; 1440 or a negative value becomes -1, meaning no logon
  // time.
  s.logon_minute = cs.logonMinute >= 0 && cs.logonMinute < 1440 ? cs.logonMinute : -1;
  rec::RecordFile users;
  int64_t count = 0;
  UserRecord u;
  if (OpenSharedRecords(ctx.data_dir, kUserFile, kUserRecordSize, users, Access::kRead, Create::kNo)
          .ok()) {
    users.EnableWriteJournal();  // read as the user file's writers write it
    count = users.Count();
    // Record numbers start at 1. If the user file or the record cannot be read, user_line stays
    // empty and the transfer still runs, as the line is only for display.
    if (cs.userNumber >= 1 && cs.userNumber <= count && users.Read(cs.userNumber, u).ok()) {
      s.user_line = "User=" + FormatInteger(cs.userNumber) + " " + u.handle + " " + u.realName +
                    " " + FormatInteger(u.securityLevel) + " " + FormatInteger(u.dailyTimeLimit) +
                    " " + FormatInteger(cs.speed);
    }
  }
  return s;
}

namespace {

// Passes everything on and keeps the last status text shown, so the frame
// can tell how the transfer ended.
class EndWatch : public StatusView {
 public:
  // Keeps a reference, so the wrapped view must outlive this object.
  explicit EndWatch(StatusView& v) : v_(v) {}
  void ShowProtocol(Side s, const std::string& n) override { v_.ShowProtocol(s, n); }
  void ShowCheck(Side s, const std::string& k) override { v_.ShowCheck(s, k); }
  void ShowFile(Side s, const std::string& p, int64_t t) override { v_.ShowFile(s, p, t); }
  void ShowCounters(Side s, int64_t b, int64_t n, double r, double c) override {
    v_.ShowCounters(s, b, n, r, c);
  }
  void ShowRate(Side s, double cps, double e) override { v_.ShowRate(s, cps, e); }
  void ShowStatus(Side s, const std::string& t) override {
    // Overwritten at each status from either side, so the last one shown before the engine returns
    // decides the outcome.
    last_ = t;
    v_.ShowStatus(s, t);
  }
  void ShowProgress(Side s, int64_t d, int64_t t) override { v_.ShowProgress(s, d, t); }
  void ShowReadCount(int n) override { v_.ShowReadCount(n); }
  void ShowQueue(int n) override { v_.ShowQueue(n); }
  void ShowThrottle(bool w) override { v_.ShowThrottle(w); }
  void Trace(const std::string& t) override { v_.Trace(t); }
  bool EscapePressed() override { return v_.EscapePressed(); }
  const std::string& last() const { return last_; }

 private:
  StatusView& v_;
  std::string last_;
};

// Compares whole strings: an engine that words a good ending differently gets it written to the
// system log as a failure.
bool EndedWell(const std::string& status) {
  return status == "Transfer Complete" || status == "File Complete" || status == "Modem7 Done" ||
         status == "Skipped" || status == "File Exists";
}

}  // namespace

// Checks the command first, because cmd.code may be dereferenced only when cmd.ok holds. Returns 1
// if no engine ran and 0 once one has, even when the transfer ended badly; that ending shows in
// the system log.
int RunTxy(const TxyCommand& cmd, TxyContext& ctx, const ChannelSetup& setup) {
  auto say = [&](const std::string& m) {
    if (ctx.message) ctx.message(m);
  };
  if (!cmd.ok) {
    say(cmd.error);
    return 1;
  }
  auto log_line = [&](const std::string& m) {
    if (ctx.system_log) ctx.system_log(m);
  };
  if (!setup.run) {
    std::string m = "TXY " + std::string(ProtocolCodeText(*cmd.code)) + " " + cmd.argument +
                    ": nothing transferred: " + setup.why;
    say(m);
    log_line(m);
    return 1;
  }
  StatusView null_view;
  // null_view is declared first so that it outlives the watcher that may refer to it.
  EndWatch status(ctx.status ? *ctx.status : null_view);
  // Without a result log the debug path is blanked too, so no copy is written on its own.
  TransferLog log(ctx.dszlog, ctx.dszlog.empty() ? "" : ctx.debug_log);
  log.set_error_reporter([&](const std::string& m) {
    say(m);
    log_line(m);
  });
  TransferOptions opt;
  opt.resume = cmd.resume;
  opt.connect_speed = setup.connect_speed;
  TransferSession session(*ctx.line, status, log, opt);
  // Waits a second before the purge, so input that arrives during the pause is discarded too and
  // the engine starts on an empty line.
  Clock().SleepMs(1000);
  ctx.line->PurgeInput();
  ProtocolCode code = *cmd.code;
  std::unique_ptr<Engine> engine;
  if (code == ProtocolCode::kZR || code == ProtocolCode::kZS) {
    engine = ctx.zmodem ? ctx.zmodem() : MakeZmodemEngine();
  } else if (ctx.xymodem) {
    engine = ctx.xymodem();
  } else {
#ifdef QUORIM_HAVE_XYMODEM
    engine = MakeXYModemEngine();
#endif
  }
  // Reached with no engine when the X/YMODEM header was absent at build time and no factory is
  // set, or when a factory returns null.
  if (!engine) {
    say(std::string("Protocol not available: ") + ProtocolCodeText(code));
    return 1;
  }
  engine->Run(code, cmd.argument, session);
  // An empty status means the engine showed none, and nothing is logged for it.
  if (!status.last().empty() && !EndedWell(status.last()))
    log_line("TXY " + std::string(ProtocolCodeText(code)) + " " + cmd.argument + ": " +
             status.last());
  return 0;
}

}  // namespace quorim::xfer
