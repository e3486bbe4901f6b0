/*
 * Turns one key pressed at the waiting node's console into an action and a WaitStep.
 * HandlePanelKey sorts it: function keys run their CTRLPANL.CFG command, unknown keys change
 * nothing, and the rest go to ActOnKey, which saves the line fields, asks for the password where
 * needed and acts. Those fields live in the shared ChannelContext and go back when ActOnKey
 * returns, unless a local login keeps them; only then is the panel redrawn. Effects outside the
 * session pass through PanelKeySeams, whose empty members are skipped.
 */
#include "node/panel_keys.h"

#include <cstdlib>
#include <string_view>

#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "common/records/channel_status.h"
#include "common/records/control_panel_key.h"
#include "common/records/user_record.h"
#include "common/terminal/line_input.h"
#include "common/terminal/session_time.h"
#include "common/terminal/who.h"
#include "node/caller_list.h"
#include "node/channel_marks.h"
#include "node/command_files.h"
#include "node/system_statistics_screen.h"
#include "node/user_editor.h"
#include "node/validation.h"
#include "node/wait_duties.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quorim::node {

namespace {

// The line fields a panel key may change, put back unless the key logs the
// sysop in (the wait then serves a modem caller with them as they were).
class LineFields {
 public:
  explicit LineFields(ChannelContext& ctx)
      : ctx_(ctx),
        localMode_(ctx.localMode),
        emulation_(ctx.emulation),
        linesPerPage_(ctx.linesPerPage),
        logonMinute_(ctx.logonMinute),
        minutesAllowed_(ctx.minutesAllowed),
        userNumber_(ctx.userNumber),
        level_(ctx.currentUser.securityLevel),
        connectSpeed_(ctx.connectSpeed),
        baseColor_(ctx.baseColor),
        promptColor_(ctx.promptColor),
        inputColor_(ctx.inputColor),
        boldOn_(ctx.boldOn),
        bright_(ctx.brightColors) {}
  // Runs on every way out of ActOnKey, early returns included, so a new key needs no clean-up of
  // its own for these fields. Anything else a key changes in the context, such as callDate or the
  // rest of currentUser, is not put back.
  ~LineFields() {
    if (keep_) return;
    ctx_.localMode = localMode_;
    ctx_.emulation = emulation_;
    ctx_.linesPerPage = linesPerPage_;
    ctx_.logonMinute = logonMinute_;
    ctx_.minutesAllowed = minutesAllowed_;
    ctx_.userNumber = userNumber_;
    ctx_.currentUser.securityLevel = level_;
    ctx_.connectSpeed = connectSpeed_;
    ctx_.baseColor = baseColor_;
    ctx_.promptColor = promptColor_;
    ctx_.inputColor = inputColor_;
    ctx_.boldOn = boldOn_;
    ctx_.brightColors = bright_;
  }
  void Keep() { keep_ = true; }
  LineFields(const LineFields&) = delete;
  LineFields& operator=(const LineFields&) = delete;

 private:
  ChannelContext& ctx_;
  int16_t localMode_, emulation_, linesPerPage_, logonMinute_, minutesAllowed_;
  int32_t userNumber_;
  int16_t level_;
  int32_t connectSpeed_;
  std::string baseColor_, promptColor_, inputColor_, boldOn_;
  std::array<std::string, 7> bright_;
  bool keep_ = false;
};

// Minutes since midnight, 0 to 1439: 14:05 gives 14 * 60 + 5 = 845.
int16_t NowMinute() {
  const LocalTime t = Clock().NowLocal();
  return static_cast<int16_t>(t.hour * 60 + t.minute);
}

// The console as an ANSI screen of the sysop's: local, colours on.
void ConsoleScreen(ChannelContext& ctx) {
  ctx.localMode = 1;
  ctx.emulation = 1;
  ctx.linesPerPage = 0;
  // Seven characters for the seven entries of brightColors; each entry becomes the byte 3 followed
  // by one of them.
  const char bright[] = "\\]^_`ab";
  for (size_t i = 0; i < 7; ++i) ctx.brightColors[i] = std::string("\x03") + bright[i];
}

void OffHook(const PanelKeySeams& seams) {
  if (seams.takeModemOffHook) seams.takeModemOffHook();
}
int Run(const PanelKeySeams& seams, const std::string& command) {
  return seams.runCommand ? seams.runCommand(command) : 0;
}

// After a screen shown from the panel: until a key, the modem's next
// bytes (a ring must not wait) or a minute.
void Pause(CallerSession& s, const PanelKeySeams& seams) {
  s.out.PrintNewLine();
  s.out.PrintText(kPanelReturn);
  Console* c = seams.console;
  if (c && c->Interactive()) {
    Line* line = s.ctx.serialHandle.get();
    // A fixed deadline on the monotonic clock, so neither wake-ups without a key nor a change of
    // the local time stretch the minute.
    const int64_t until = Clock().MonotonicMs() + 60000;
    for (;;) {
      const int64_t left = until - Clock().MonotonicMs();
      if (left <= 0) break;
      // Looked at before sleeping, so bytes that came in before the pause end it at once. They are
      // only noticed here, not read.
      if (line && line->InputWaiting() > 0) break;
      if (c->ReadableFd() < 0) {
        // Without a descriptor the console cannot be waited on together with the line, so the key
        // wait is cut into slices of at most 1 s and the line is looked at in between.
        if (c->ReadKey(std::min<int64_t>(left, 1000)) != kNoKey) break;
        continue;
      }
      const int fds[2] = {c->ReadableFd(), line ? line->ReadableFd() : -1};
      const int which = Clock().WaitAnyReadable(fds, left);
      if (which == 1) break;
      // Readable input need not amount to a key; then the loop goes on with the time that is left.
      if (which == 0 && c->ReadKey(0) != kNoKey) break;
    }
  }
}

bool UserFileHasUsers(const ChannelContext& ctx) {
  // A missing file has size -1. The cast keeps the comparison signed, so that counts as no users,
  // as does a file shorter than one record.
  return FileSize(ctx.dataDir + kUserFile) >= static_cast<int64_t>(kUserRecordSize);
}

// Joins the modem line and the keyboard by turns: waiting modem bytes go to the console, then at
// most one key goes to the modem. It sleeps only when both were idle. Without a line or an
// interactive console it returns right after the heading.
void MicroTerminal(CallerSession& s, const PanelKeySeams& seams) {
  Console* c = seams.console;
  if (!c) return;
  c->ClearScreen();
  c->Write("Press [F1] to Exit\r\n\r\n");
  Line* line = s.ctx.serialHandle.get();
  if (!line || !c->Interactive()) return;
  for (;;) {
    uint8_t buf[512];
    const int n = line->Read(buf, sizeof buf, 0);
    if (n < 0) break;  // the port itself is gone
    if (n > 0) c->Write(std::string_view(reinterpret_cast<const char*>(buf), static_cast<size_t>(n)));
    int key = c->ReadKey(0);
    if (key == kNoKey && n == 0) {
      if (c->ReadableFd() < 0) {
        key = c->ReadKey(100);
      } else {
        const int fds[2] = {c->ReadableFd(), line->ReadableFd()};
        // A wake-up from the line, or the 1 s timeout, leaves key at kNoKey, and the next turn
        // reads the line.
        if (Clock().WaitAnyReadable(fds, 1000) == 0) key = c->ReadKey(0);
      }
    }
    if (key == kNoKey) continue;
    // Extended keys have no single byte to send, so any of them ends the terminal, not just the F1
    // named in the heading.
    if (IsExtendedKey(key)) break;
    const uint8_t b = static_cast<uint8_t>(key);
    line->Write(&b, 1);
  }
}

// Goes by whether the file exists, so an empty one is removed too. Switching on writes text
// because PageSysop takes an empty file as the sysop being away.
void TogglePager(CallerSession& s) {
  const std::string path = ResolvePath(s.ctx.mainDir + "PAGER.FLG");
  if (FileSize(path) >= 0) {
    if (!DeleteFileIfPresent(path)) s.Log("PAGER.FLG not removed");
  } else if (!RewriteFile(path, "On\r\n")) {
    s.Log("PAGER.FLG not written");
  }
}

int RunSysopShell(CallerSession& s, const PanelKeySeams& seams) {
  if (seams.console) {
    seams.console->ClearScreen();
    seams.console->Write("\r\nEnter EXIT To Return To Quorim\r\n");
  }
  const char* env = std::getenv("SHELL");
  // Only an absolute path is taken from SHELL; unset, empty or relative values fall back to
  // /bin/sh.
  std::string shell = env && env[0] == '/' ? env : "/bin/sh";
  if (!seams.runShell) return 0;
  const int status = seams.runShell({shell});
  if (status == kNotStarted) s.Log("The shell " + shell + " could not be started");
  return status;
}

// Declared ahead because HandlePanelKey calls it before its body, which stands in the second
// unnamed namespace below.
WaitStep ActOnKey(CallerSession& s, const PanelKeySeams& seams, int k, bool& redraw);

// Takes the key already upper-cased by HandlePanelKey; a lower-case letter would not be found and
// would pass without a question.
bool NeedsPassword(int k) {
  return std::string_view("\x1b*FUSNVZXYEMQ").find(static_cast<char>(k)) != std::string_view::npos;
}

}  // namespace

// Changes localMode, logonMinute and minutesAllowed and leaves them so; ActOnKey creates its
// LineFields before calling this, which puts them back.
bool AskSystemPassword(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  ctx.localMode = 1;
  ctx.logonMinute = NowMinute();
  ctx.minutesAllowed = 5;
  // Below the panel's frame, whatever the cursor was left on.
  s.out.MoveCursor(25, 1);
  s.out.PrintText("\x1b[K");
  std::string mode = "X";
  const std::string typed = InputLine(s.keys, mode, "System PW: ");
  s.out.PrintNewLine();
  // Both sides are trimmed and upper-cased: a stored "Secret  " and a typed "secret" both become
  // "SECRET".
  const std::string expected = ToUpperAscii(Trim(ctx.mainConfig.systemPassword));
  if (expected.empty()) {
    // A guard without a password would open on Enter alone.
    s.Log("Control panel: no system password is set");
    s.out.PrintLine(kNoSystemPassword);
    return false;
  }
  const bool ok = ToUpperAscii(Trim(typed)) == expected;
  if (!ok) s.Log("Control panel: wrong system password");
  return ok;
}

int ControlPanelKeyRecord(int key) {
  const int bases[4] = {key::kF1, key::kShiftF1, key::kCtrlF1, key::kAltF1};
  for (int shift = 0; shift < 4; ++shift) {
    // Each block holds ten consecutive codes. Shift+F1 is the first code of block 1: 1 * 10 + 0 +
    // 1 = 11.
    if (key >= bases[shift] && key < bases[shift] + 10) return shift * 10 + (key - bases[shift]) + 1;
  }
  return 0;
}

std::vector<int> WriteDownFlags(const ChannelContext& ctx) {
  std::vector<int> written;
  for (int ch = 1; ch <= ctx.mainConfig.channels; ++ch) {
    if (ch == ctx.channel) continue;
    bool wrote = false;
    // Success alone does not mean a file was made, so wrote is asked as well. On channel 3 of 4,
    // with a command file already there for 2, the result is 1 and 4.
    if (WriteCommandFlag(ctx.mainDir, ch, "Down", true, &wrote) && wrote) written.push_back(ch);
  }
  return written;
}

// Needs EndSysopConsoleSession afterwards, or the channel stays marked on line as user 1. Failures
// to read the user or write the status are logged and the session goes on.
void StartSysopConsoleSession(CallerSession& s, const PanelKeySeams& seams) {
  ChannelContext& ctx = s.ctx;
  OffHook(seams);
  if (seams.console) seams.console->ClearScreen();
  ctx.localMode = 1;
  ctx.userNumber = 1;
  ctx.connectSpeed = 0;
  ctx.logonMinute = NowMinute();
  ctx.callDate = GetDateStamp();
  // Read before the time limit and the settings are worked out from ctx, so that both see user 1's
  // record.
  if (IoStatus st = ReadUserRecord(s, 1, ctx.currentUser); !st) s.Log("User #1 record unreadable: " + st.message);
  const LogonLimitResult limit = SetSessionTimeLimit(ctx, false, ctx.callDate);
  AnnounceLogonLimit(s.out, limit, SessionTimeOf(ctx), SessionTimeSettingsOf(ctx.mainConfig), true);
  ApplyUserSettings(ctx, Clock().NowLocal());
  // Set again after the user's settings, so the session is local whatever those calls did.
  ctx.localMode = 1;
  rec::RecordFile control;
  OnlineMark mark;
  mark.userNumber = 1;
  mark.handle = ctx.currentUser.handle;
  mark.logonMinute = ctx.logonMinute;
  mark.callDate = ctx.callDate;
  const LocalTime now = Clock().NowLocal();
  // The hour is stored from 1 to 24: 00:30 is marked as hour 1, minute 30.
  mark.logonHour = static_cast<int16_t>(now.hour + 1);
  mark.logonMinuteOfHour = static_cast<int16_t>(now.minute);
  mark.minutesToEvent = ctx.minutesToEvent;
  if (!OpenChannelStatusFile(ctx.controlDir, ctx.mainConfig.channels, control) ||
      !MarkChannelOnline(control, ctx.channel, mark)) {
    s.Log("Channel status not written");
  }
}

void EndSysopConsoleSession(CallerSession& s, const PanelKeySeams& seams) {
  ChannelContext& ctx = s.ctx;
  rec::RecordFile control;
  // ctx.logonMinute is still the session's own start here; ActOnKey's LineFields puts the earlier
  // value back only after this returns.
  if (!OpenChannelStatusFile(ctx.controlDir, ctx.mainConfig.channels, control) ||
      !MarkChannelWaiting(control, ctx.channel, ctx.channelConfig.lockedSpeed, ctx.logonMinute)) {
    s.Log("Channel status not written");
  }
  ctx.userNumber = 0;
  ctx.currentUser.securityLevel = 0;
  // May hold two commands joined by CR LF, which go out as one run. When it is empty nothing runs
  // and the modem is not touched again.
  const std::string commands = BuildLogoffCommand(ctx);
  if (!commands.empty()) {
    OffHook(seams);
    Run(seams, commands);
  }
}

WaitStep HandlePanelKey(CallerSession& s, const PanelKeySeams& seams, int key) {
  ChannelContext& ctx = s.ctx;
  if (IsExtendedKey(key)) {
    const int record = ControlPanelKeyRecord(key);
    // Extended keys outside the four function key blocks, such as PgUp, leave before the modem is
    // touched.
    if (record == 0) return WaitStep::kGoOn;
    OffHook(seams);
    ControlPanelKey k;
    if (IoStatus st = ReadControlPanelKey(ctx.mainDir, record, k); !st) {
      s.Log("CTRLPANL.CFG unreadable: " + st.message);
      return WaitStep::kStartOver;
    }
    if (seams.countIdleMinutes) seams.countIdleMinutes();
    const std::string command(Trim(k.command));
    if (!command.empty()) Run(seams, command);
    return WaitStep::kStartOver;
  }
  // Keeps the narrowing to char below from turning a larger or negative code into one of the
  // letters.
  if (key < 0 || key > 255) return WaitStep::kGoOn;
  // Lower case lies 32 above upper case in ASCII: 'v' is 118, and 118 - 32 = 86 is 'V'.
  const int k = key >= 'a' && key <= 'z' ? key - 32 : key;
  if (k != key::kEsc && std::string_view("F IWCLUSN?VTEMAZXYQ!*").find(static_cast<char>(k)) ==
                            std::string_view::npos) {
    return WaitStep::kGoOn;
  }
  // Comes before the password question, so a refused key has also ended the idle time.
  if (seams.countIdleMinutes) seams.countIdleMinutes();
  bool redraw = false;
  const WaitStep step = ActOnKey(s, seams, k, redraw);
  // Drawn once the line fields are back: the panel shows the modem
  // channel's key list and footer.
  if (redraw && seams.drawPanel) seams.drawPanel(0);
  return step;
}

namespace {

WaitStep ActOnKey(CallerSession& s, const PanelKeySeams& seams, int k, bool& redraw) {
  ChannelContext& ctx = s.ctx;
  // Must stand before the password question, which already changes some of these fields.
  LineFields fields(ctx);
  if (NeedsPassword(k) && ctx.mainConfig.waitOption != 0 && !AskSystemPassword(s)) {
    return WaitStep::kStartOver;
  }
  const std::string ch = std::to_string(ctx.channel);
  switch (k) {
    case key::kEsc:
      return WaitStep::kShutdown;
    case '*':
      for (int n : WriteDownFlags(ctx)) s.Log("CMD" + std::to_string(n) + ".FLG: Down");
      return WaitStep::kShutdown;
    case 'F':
    case 'L':
      // Tested before Keep(), so a fast login refused for want of users gives the line fields
      // back.
      if (k == 'F' && !UserFileHasUsers(ctx)) return WaitStep::kGoOn;
      fields.Keep();
      ctx.localMode = 1;
      ctx.connectSpeed = 0;
      s.connectText = "CONSOLE";
      s.fastLocalLogin = k == 'F';
      return k == 'F' ? WaitStep::kFastLocalLogin : WaitStep::kLocalLogin;
    case ' ':
    case '?':
      // Goes with kGoOn on the keys that show a screen or just refresh: the wait carries on where
      // it was, so the panel has to be drawn from here.
      redraw = true;
      return WaitStep::kGoOn;
    case 'I':
      ConsoleScreen(ctx);
      ShowSystemStatistics(s);
      Pause(s, seams);
      redraw = true;
      return WaitStep::kGoOn;
    case 'W':
      ConsoleScreen(ctx);
      if (!ShowWhoIsOnline(s.out, ctx.controlDir, ctx.mainConfig.channels)) s.out.PrintLine("control.dat cannot be read.");
      Pause(s, seams);
      redraw = true;
      return WaitStep::kGoOn;
    case 'C':
      ConsoleScreen(ctx);
      ListCallers(s, 0);
      Pause(s, seams);
      redraw = true;
      return WaitStep::kGoOn;
    case 'U':
      OffHook(seams);
      ConsoleScreen(ctx);  // the editor's full screen needs the console's ANSI clear
      ctx.logonMinute = NowMinute();
      // A whole day, 24 * 60 minutes. With the logon set to now and level 255, the editor runs
      // with a sysop's time and rights.
      ctx.minutesAllowed = 1440;
      ctx.currentUser.securityLevel = 255;
      RunUserEditor(s, 1);
      return WaitStep::kStartOver;
    case 'S':
      OffHook(seams);
      RunSysopShell(s, seams);
      return WaitStep::kStartOver;
    case 'N':
      Run(seams, "TME " + ch + " /FORCE");
      // Asked after the forced run has ended, so mail which that run brought in counts too.
      if (ctx.channel == 1 && MailForTosser(ctx)) {
        OffHook(seams);
        Run(seams, "TME " + ch + " /TOSS");
      }
      return WaitStep::kStartOver;
    case 'V':
    case 'Z':
    case 'X':
    case 'Y': {
      OffHook(seams);
      const char* program = k == 'V' ? "TCONFIG" : k == 'Z' ? "TDOC" : k == 'X' ? "TSTRING" : "TMB";
      Run(seams, program);
      return WaitStep::kStartOver;
    }
    case 'T':
      MicroTerminal(s, seams);
      return WaitStep::kStartOver;
    case 'A':
      TogglePager(s);
      return WaitStep::kStartOver;
    case 'E':
    case 'M':
      // The e-mail sender and reader are not built yet.
      ConsoleScreen(ctx);
      if (seams.console) seams.console->ClearScreen();
      s.out.PrintLine(kPanelNotYet);
      Pause(s, seams);
      return WaitStep::kStartOver;
    case 'Q':
      StartSysopConsoleSession(s, seams);
      ValidateMessages(s);
      EndSysopConsoleSession(s, seams);
      return WaitStep::kStartOver;
    default:  // '!'
      return WaitStep::kStartOver;
  }
}

}  // namespace

}  // namespace quorim::node
