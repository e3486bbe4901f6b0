/*
 * Brings a caller from the node into one feature and ends the run cleanly for the node to go on.
 * RunXtra loads the configuration and default prompts, opens the line, and reads the channel's
 * status record; if that names a user, TakeOverCaller fills the context from it and the feature
 * runs. The context, output, keys, locks and session all live in RunXtra and are shared by
 * reference, so nothing may keep the session after it returns.
 */
#include "aux/xtra.h"

#include "aux/listings.h"
#include "aux/telecon.h"
#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "common/records/user_record.h"
#include "common/services/logs.h"
#include "common/terminal/key_input.h"
#include "common/terminal/session_time.h"
#include "common/terminal/who.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quorim::aux {

namespace {

// Adds the closing slash that file names are appended to. An empty home stays empty, since "/"
// would mean the root and not the current directory.
std::string HomeDir(const std::string& home) {
  if (home.empty() || home.back() == '/') return home;
  return home + "/";
}

}  // namespace

void TakeOverCaller(ChannelContext& ctx, CallerOutput& out, const ChannelStatus& r) {
  if (r.speed == 0) ctx.localMode = 1;
  // The carrier is 1 for a local caller, -1 for a line that is up and 0 for one that has dropped.
  // A recorded speed of 0 marks the caller as local even if a line was opened.
  ctx.carrier = ctx.localMode != 0 ? 1 : (out.Carrier() ? -1 : 0);
  ctx.userNumber = r.userNumber;
  rec::RecordFile users;
  UserRecord u;
  // The user has to be in place before ApplyUserSettings, which works on the context. If the
  // record cannot be read, currentUser stays as it was.
  if (OpenUserFile(ctx.dataDir, users) && users.Read(r.userNumber, u)) ctx.currentUser = u;
  ApplyUserSettings(ctx, Clock().NowLocal());
  ctx.connectSpeed = r.speed;
  ctx.timeAdjustment = r.timeAdjustment;
  ctx.logonMinute = static_cast<int16_t>(r.logonMinute);
  ctx.callDate = r.logonDate;
  ctx.minutesToEvent = r.minutesToEvent;
  const std::string language(TrimRight(r.language));
  // The name is padded in the record, so it is trimmed before ".STR" is added. A blank one keeps
  // the default prompts that RunXtra loaded.
  if (!language.empty()) out.LoadPromptFile(language + ".STR");
}

void RunFeature(XtraSession& s, const XtraCommand& cmd) {
  switch (cmd.feature) {
    case Feature::kTelecon: {
      Teleconference t(s);
      t.Run();
      break;
    }
    case Feature::kListUsers:
      RunUserList(s, UserListMode::kAll);
      break;
    case Feature::kSecurity:
      RunUserList(s, UserListMode::kPrivileged);
      break;
    case Feature::kWho:
      ShowWhoIsOnline(s.out, s.ctx.controlDir, s.channels());
      break;
    case Feature::kListNet:
      RunNetworkLists(s);
      break;
    case Feature::kSysopCommand:
      RunSysopMenu(s);
      break;
    default:
      // The other features (text files, polls, help, quizzes, call-back,
      // knowledge base, pass-thru) are not here yet: the caller goes back
      // to the node.
      if (cmd.feature != Feature::kNone)
        AppendSystemLog({s.ctx.dataDir, s.ctx.channel}, s.ctx.pendingLogLine,
                        std::string("QRMXTRA feature not available: ") + FeatureName(cmd.feature));
      break;
  }
}

XtraResult RunXtra(const XtraInput& in) {
  XtraResult result;
  ChannelContext ctx;
  const XtraCommand cmd = ParseXtraCommandLine(in.commandLine);
  ctx.mainDir = HomeDir(in.home);
  SetMainDirectory(ctx.mainDir.empty() ? "." : ctx.mainDir);
  ctx.channel = static_cast<int16_t>(cmd.channel);
  if (!LoadStartupConfiguration(ctx, cmd.channel, true)) {
    result.exitCode = 1;
    return result;
  }
  CallerOutput out(ctx, in.console, in.textFiles ? *in.textFiles : RealTextFiles());
  // The default prompts are required even though the caller's language may replace them, because
  // that language is known only after the status record is read.
  if (!out.LoadPromptFile("default.str")) {
    if (in.console) in.console->Write("DEFAULT.STR not found!\r\n");
    result.exitCode = 1;
    return result;
  }
  ctx.workDir = ctx.tempDir + "N" + std::to_string(cmd.channel);
  if (cmd.channel >= 1) LoadChannelConfig(ctx);
  if (cmd.channel >= 1 && in.openLine) {
    ctx.serialHandle = in.openLine(ctx);
    // When the line cannot be opened the run goes on in local mode.
    ctx.localMode = ctx.serialHandle ? 0 : 1;
  } else {
    ctx.localMode = 1;
  }
  // Puts the console cursor back at the saved position; the matching ESC[s at the end saves it
  // again for the program that goes on.
  if (in.console) in.console->Write("\x1b[u");

  ChannelStatus status;
  {
    rec::RecordFile control;
    // A channel above the configured count still needs a record: with 3 channels configured and
    // channel 5 given, the file is opened for 5.
    const int channels = std::max<int>(ctx.mainConfig.channels, cmd.channel);
    if (!OpenChannelStatusFile(ctx.controlDir, channels, control) ||
        !ReadChannelStatus(control, cmd.channel, status)) {
      result.exitCode = 1;
      return result;
    }
  }
  SharedLocks locks(ctx.controlDir, cmd.channel);
  KeyInput keys(in.console, out);
  XtraSession s(ctx, out, keys, locks);
  // The hook can be set only now, because the session is built from keys and the hook needs the
  // session.
  keys.hooks().show_channel_messages = [&s] { s.ShowMessages(1); };

  // The port side of the pass-thru runs even with a caller recorded; it is
  // not here yet.
  if (cmd.feature != Feature::kIpDial && status.userNumber > 0) {
    TakeOverCaller(ctx, out, status);
    result.tookOver = true;
    if (cmd.feature != Feature::kIp) {
      out.SetColor(0);
      out.PrintText(ctx.baseColor);
    }
    // The limit is worked out from the user and call date, so it has to follow TakeOverCaller. A
    // non-empty OFFLINE.EVT switches the flag on.
    SetSessionTimeLimit(ctx, FileSize(ResolvePath(JoinPath(ctx.mainDir, "OFFLINE.EVT"))) > 0,
                        ctx.callDate);
    keys.UpdateTimeLeft();
    out.ClearLocalScreen();
    result.promptTitle = out.prompts().Title();
    result.timeLeft = ctx.timeLeft;
    // A feature passed in by a test replaces the dispatch but gets the same fully prepared
    // session.
    if (in.runFeature) {
      in.runFeature(s, cmd);
    } else {
      RunFeature(s, cmd);
    }
  } else if (cmd.feature == Feature::kIpDial) {
    AppendSystemLog({ctx.dataDir, ctx.channel}, ctx.pendingLogLine,
                    "QRMXTRA feature not available: IPDIAL:");
  }
  if (in.console) in.console->Write("\x1b[s");
  // Lets the last output leave the line before the handle is closed. In local mode there may be no
  // line at all.
  if (ctx.serialHandle) ctx.serialHandle->Drain();
  return result;
}

}  // namespace quorim::aux
