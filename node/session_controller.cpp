/*
 * Runs one node from start to exit: it finishes or resumes what an earlier run left, then takes
 * callers one after another until there is no next one. Run drives each pass through LoginCaller,
 * StartCallerSession, FinishCall and EndOfCall. They share the channel context in p_.ctx and the
 * session s_, and sessionStarted_ tells whether a call has gone far enough to be stamped and
 * accounted. Steps that tests or other modules supply come in as seams; the constructor fills some
 * with defaults, and the others are tested for being empty where they are used.
 */
#include "node/session_controller.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "common/services/channel_queue.h"
#include "common/terminal/who.h"
#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/terminal/line_input.h"
#include "common/services/logs.h"
#include "common/base/numbers.h"
#include "common/terminal/session_time.h"
#include "common/records/system_statistics.h"
#include "common/base/text_util.h"
#include "node/call_stamp.h"
#include "node/channel_marks.h"
#include "node/login.h"
#include "node/logoff.h"
#include "node/user_editor.h"
#include "node/wait_duties.h"
#include "common/accounts/user_accounts.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quorim::node {

namespace {

std::string Upper(std::string_view s) { return ToUpperAscii(s); }

std::string TrimmedUpper(std::string_view s) { return Upper(TrimRight(s)); }

// Called from the constructor's initializer list, because s_ needs the key input while it is being
// built. It dereferences p.out, so the output must exist before a SessionController is made.
std::unique_ptr<KeyInput>& MakeKeys(NodeProcess& p) {
  p.keys = std::make_unique<KeyInput>(p.console, *p.out);
  return p.keys;
}

// The login's input and output on the caller's session.
class SessionLoginIo : public LoginIo {
 public:
  explicit SessionLoginIo(CallerSession& s) : s_(s) {}
  void ShowPrompt(int number) override { s_.out.ShowPrompt(number); }
  void NewLine() override { s_.out.PrintNewLine(); }
  std::optional<std::string> ReadLine(const std::string& mode) override {
    std::string m = mode;
    std::string text = InputLine(s_.keys, m, "");
    // Carrier is tested after the read, so a line cut short by a lost call comes back as nullopt
    // and not as an answer.
    if (!s_.keys.CheckCarrier()) return std::nullopt;
    return text;
  }
  void Log(const std::string& text) override { s_.Log(text); }
  void Delay(int64_t ms) override {
    if (ms > 0) Clock().SleepMs(ms);
  }

 private:
  CallerSession& s_;
};

// A user file that cannot be opened counts as 0 users, which also makes LoginCaller pass over its
// index check.
int64_t UserCount(const std::string& dataDir) {
  rec::RecordFile users;
  int64_t count = 0;
  if (!OpenUserFile(dataDir, users, &count)) return 0;
  return count;
}

// path is written only on success; a program that is found but not executable counts as missing.
bool ProgramExists(const std::string& word, std::string* path) {
  std::optional<std::string> p = SystemProgramPath(word);
  if (!p || access(p->c_str(), X_OK) != 0) return false;
  *path = *p;
  return true;
}

}  // namespace

// Shows the first of the four files that is not empty. An empty return means success; other text
// is a failure that StartCallerSession writes to the log.
std::string DefaultSessionBody(CallerSession& s) {
  const std::string name = s.ctx.functionBlockName;
  const std::string base = JoinPath(s.ctx.textDir, name);
  for (const char* ext : {".MNU", ".ANS", ".ASC", ".RIP"}) {
    if (GetFileSize(ResolvePath(base + ext)) > 0) {
      s.out.ShowMenuFile(name);
      return "";
    }
  }
  return "Start file " + name + " not found";
}

// Setting 2 calls the batch on every channel, setting 1 on channel 1 alone, and other values give
// an empty text.
std::string BuildLogoffBatch(int logoffBatch, int channel, int comPort) {
  if (logoffBatch == 2 || (logoffBatch == 1 && channel == 1)) {
    return "CALL LOGOFF.CMD" + FormatIntegerSigned(channel) + FormatIntegerSigned(comPort) + "\r\n";
  }
  return "";
}

// Turns batch lines into shell lines. A CALL line becomes /bin/sh with the file looked up under
// mainDir, and an unreadable file drops its line and is reported through missing, which may be
// null. Other lines that are not blank pass through trimmed.
std::string ShellFormOfBatch(const std::string& batch, const std::string& mainDir,
                             std::vector<std::string>* missing) {
  std::string out;
  for (const std::string& raw : SplitTextLines(batch)) {
    std::string_view line = Trim(raw);
    if (line.empty()) continue;
    if (line.size() > 5 && Upper(line.substr(0, 5)) == "CALL ") {
      std::string_view rest = Trim(line.substr(5));
      const size_t blank = rest.find(' ');
      const std::string file(rest.substr(0, blank));
      // The arguments keep their leading blank, which is what separates them from the quoted path:
      // "CALL X.CMD 1 2" leaves " 1 2" here.
      const std::string args(blank == std::string_view::npos ? "" : rest.substr(blank));
      const std::string path = ResolvePath(JoinPath(mainDir, file));
      if (access(path.c_str(), R_OK) != 0) {
        if (missing) missing->push_back(file);
        continue;
      }
      // The arguments are the node's own numbers; the file name is quoted.
      out += "/bin/sh " + ShellQuote(path) + args + "\n";
      continue;
    }
    out += std::string(line) + "\n";
  }
  return out;
}

// Month comes first: 7 March 2021 at 09:05:03 gives *03-07-2021 09:05:03.
std::string LogonStampText(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "*%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                t.minute, t.second);
  return buf;
}

std::string LoginLogText(int32_t userNumber, const std::string& handle) {
  return "Login:" + FormatIntegerSigned(userNumber) + " " + handle;
}

// The speed comes first in a field of six, then a blank; ARQ follows only when the connect text
// contains /ARQ, as in CONNECT 9600/ARQ.
std::string CallerListSpeed(int32_t speed, const std::string& connectText) {
  std::string text = FormatNumberField(6, 0, static_cast<float>(speed)) + " ";
  if (connectText.find("/ARQ") != std::string::npos) text += "ARQ";
  return text;
}

// The hooks and default seams set here capture this, and the hooks are stored in objects that p_
// holds. They must not run after the controller is gone, and the controller must not move while
// they are in place.
SessionController::SessionController(NodeProcess& p, SessionSeams seams)
    : p_(p),
      seams_(std::move(seams)),
      s_(p.ctx, *p.out, *MakeKeys(p), *p.locks, *p.passwords) {
  KeyInputHooks& keyHooks = p_.keys->hooks();
  keyHooks.hang_up = [this] { HangUp(); };
  // The sysop's level keys change the record on disk, the level alone.
  keyHooks.read_user = [this](UserRecord& r) { return static_cast<bool>(ReadUserRecord(s_, 0, r)); };
  keyHooks.write_user = [this](const UserRecord& r) {
    const int16_t level = r.securityLevel;
    return Checked(UpdateUserRecord(s_, 0, [level](UserRecord& u) { u.securityLevel = level; }),
                   "User #" + FormatInteger(p_.ctx.userNumber) + " level not written");
  };
  // Goes through AtInputPrompt and not straight to the messages, so that each such prompt also
  // renews the call stamp.
  keyHooks.show_channel_messages = [this] { AtInputPrompt(); };
  keyHooks.run_user_editor = [this](int user) { RunUserEditor(s_, user); };
  keyHooks.apply_user_settings = [this] { ApplyUserSettings(p_.ctx, Clock().NowLocal()); };
  s_.alreadyConnected = p.command.alreadyConnected;
  s_.fastLocalLogin = p.command.fastLocalLogin;
  s_.log = [this](std::string_view text) {
    AppendSystemLog({p_.ctx.dataDir, p_.ctx.channel}, p_.ctx.pendingLogLine, text);
  };
  p_.out->hooks().system_log = [this](const std::string& text) { s_.Log(text); };
  // Only empty seams get a default, so a caller of the constructor can replace any of these.
  // waitForCaller, detectNetwork, selectLanguage, askBirthDate and signUp get none and may stay
  // empty.
  if (!seams_.connectBanner) {
    seams_.connectBanner = ShowConnectBanner;
  }
  if (!seams_.runSession) seams_.runSession = DefaultSessionBody;
  if (!seams_.runProgram) {
    seams_.runProgram = [](const std::vector<std::string>& argv, int fd) {
      ProcessOptions opt;
      opt.stdio_fd = fd;
      return RunProgram(argv, opt);
    };
  }
  if (!seams_.runShell) {
    seams_.runShell = [this](const std::string& text) {
      ProcessOptions opt;
      opt.cwd = p_.ctx.mainDir;
      return RunShell(text, opt);
    };
  }
}

// A call is remote only with localMode 0 and an open line. Having a line is not enough, since a
// console login can happen on a node that holds one.
bool SessionController::Remote() const { return p_.ctx.localMode == 0 && p_.ctx.serialHandle; }

bool SessionController::Carrier() { return p_.keys->CheckCarrier(); }

// The carrier flag is cleared before the line is looked at, so a call without a line is marked as
// ended too.
void SessionController::HangUp() {
  p_.ctx.carrier = 0;
  if (p_.ctx.channel < 1 || !p_.ctx.serialHandle) return;
  // The quorim:: is needed: inside this class a plain HangUp would find the member, not the free
  // function that takes a channel.
  WithLineLent(p_.serial, p_.ctx.serialHandle, [](SerialChannel& ch) { quorim::HangUp(ch); });
}

// Lowers DTR only; unlike HangUp it leaves ctx.carrier as it was, which EndOfCall still looks at.
void SessionController::DropDtr() {
  if (p_.ctx.channel >= 1 && p_.ctx.serialHandle) p_.ctx.serialHandle->SetDtr(false);
}

void SessionController::LogText(const std::string& text) { s_.Log(text); }

// Logs a failed write and hands the result back. Callers mostly drop the result on purpose of
// going on: a status or record that could not be written does not end the call.
bool SessionController::Checked(const IoStatus& st, const std::string& what) {
  if (!st) LogText(what + ": " + st.message);
  return st.ok();
}

std::string SessionController::StampPath() const {
  return CallStampPath(p_.ctx.controlDir, p_.ctx.channel);
}

// Records who is on the line and the minute they were last seen; FinishStaleSession charges a lost
// call up to that minute. Nothing is written before the session has started, or once a remote
// caller's carrier is gone, so the last good stamp stays.
void SessionController::StampCall() {
  ChannelContext& ctx = p_.ctx;
  if (ctx.userNumber <= 0 || !sessionStarted_) return;
  if (Remote() && !ctx.serialHandle->Carrier()) return;
  CallStamp stamp;
  // A console call has no line to name it, so its call id is empty.
  stamp.callId = Remote() ? ctx.serialHandle->CallId() : std::string();
  stamp.userNumber = ctx.userNumber;
  stamp.handle = std::string(TrimRight(ctx.currentUser.handle));
  stamp.lastSeenMinute = CurrentMinuteOfDay();
  Checked(WriteCallStamp(StampPath(), stamp), "Call stamp not written");
}

void SessionController::AtInputPrompt() {
  if (inPromptHook_) return;  // a page pause inside the messages
  // Set before the messages are shown, because a pause within them comes back to this hook. The
  // inner call then returns at once instead of showing the messages again.
  inPromptHook_ = true;
  StampCall();
  int first = 1;
  ShowChannelMessages(*p_.out, *p_.locks, p_.ctx.controlDir, p_.ctx.channel, first,
                      [this] { HangUp(); });
  inPromptHook_ = false;
}

int64_t SessionController::OfflineEventSize() const {
  return GetFileSize(ResolvePath(JoinPath(p_.ctx.mainDir, "OFFLINE.EVT")));
}

void SessionController::MarkWaiting() {
  Checked(MarkChannelWaiting(p_.control, p_.ctx.channel, p_.ctx.channelConfig.lockedSpeed,
                             p_.ctx.logonMinute),
          "Channel status not written");
}

// Puts the state back for a new caller at the top of each pass in Run. alreadyConnected and
// fastLocalLogin are left alone, since Run reads them right after. The start script goes into
// resumeName, from where StartCallerSession takes it.
void SessionController::ClearSessionVariables() {
  ChannelContext& ctx = p_.ctx;
  ctx.userNumber = 0;
  ctx.currentUser.securityLevel = 0;
  ctx.currentUser.accessFlags = 0;
  ctx.currentUser.dailyTimeLimit = 0;
  ctx.timeAdjustment = 0;
  s_.isNewUser = false;
  s_.networkLoginKind = 0;
  s_.twcFailedLogins = 0;
  s_.twcCountedFiles.clear();
  s_.resumeKind = 0;
  s_.resumeName = p_.command.startScript;
  ctx.functionBlockName = p_.command.startScript;
  sessionStarted_ = false;
}

// Asks the terminal what it is and lets the first ESC or R in the answer decide. The result is
// whether the line is still up, not whether a type was found: with no answer in about two seconds
// the emulation stays at the ASCII that LoginCaller set.
bool SessionController::ProbeTerminal() {
  ChannelContext& ctx = p_.ctx;
  Line& line = *ctx.serialHandle;
  p_.out->ShowPrompt(8);
  // Emptied before the query, so that bytes typed earlier are not taken for its answer.
  line.PurgeInput();
  line.Write(std::string("\x1b[!\x1b[6n"));
  const int64_t start = Clock().MonotonicMs();
  while (Clock().MonotonicMs() - start <= 2000) {
    if (!line.Carrier()) return false;
    const int b = line.ReadByte(100);
    if (b == -2) return false;
    // An ANSI terminal answers the cursor query with a report that begins with ESC, while a RIP
    // terminal's version text begins with R. Other bytes are skipped until the time runs out.
    if (b == 0x1b) {
      ctx.emulation = kEmulationAnsi;
      break;
    }
    if (b == 'R') {
      ctx.emulation = kEmulationRip;
      break;
    }
  }
  // The answer is longer than the one byte read. The second lets the rest arrive, and the purge
  // keeps it out of the login's first input.
  Clock().SleepMs(1000);
  line.PurgeInput();
  return line.Carrier();
}

bool SessionController::RefusedInClosedHours() {
  ChannelContext& ctx = p_.ctx;
  // A window whose end is before its start runs across midnight.
  const std::string closedFrom(TrimRight(ctx.mainConfig.closedFrom));
  const std::string closedUntil(TrimRight(ctx.mainConfig.closedUntil));
  // A console login is not held to the closed hours. The test uses ctx.logonMinute, so LoginCaller
  // has to set that first.
  if (!Remote() || !InClosedHours(ctx.logonMinute, closedFrom, closedUntil)) return false;
  ctx.promptArgument = closedFrom + " - " + closedUntil;
  p_.out->ShowPrompt(399);
  // The pause gives the text time to reach the caller before the line drops.
  Clock().SleepMs(5000);
  HangUp();
  return true;
}

// Takes a caller from the banner to a known user. On kSession ctx.userNumber holds the user; on
// kEnd no session begins, and Run goes straight to EndOfCall, which ends the call.
SessionController::LoginEnd SessionController::LoginCaller() {
  ChannelContext& ctx = p_.ctx;
  Checked(UpdateChannelStatus(p_.control, ctx.channel, [&](ChannelStatus& r) {
            r.speed = ctx.connectSpeed;
            r.activity = "Logging in...";
            r.userNumber = 0;
            r.userName.clear();
            r.room = 0;
          }),
          "Channel status not written");
  // The channel's queue file is removed before the login, so that what an earlier call left in it
  // does not carry over to this caller.
  DeleteFileIfPresent(ResolvePath(JoinPath(ctx.controlDir, ChannelQueueName(ctx.channel))));
  ctx.currentUser.securityLevel = 0;
  ctx.logonMinute = static_cast<int16_t>(CurrentMinuteOfDay());
  ctx.minutesAllowed = 3;  // the whole login within 3 minutes
  ctx.timeAdjustment = 0;
  p_.out->ClearLocalScreen();
  ctx.userNumber = 0;
  s_.isNewUser = false;

  seams_.connectBanner(s_);
  // Set before the probe, which changes it only when an answer comes.
  ctx.emulation = kEmulationAscii;
  if (Remote()) {
    ctx.serialHandle->PurgeInput();
    // Without a detectNetwork seam the call is treated as an ordinary one and goes on to the
    // probe.
    const DetectOutcome detected =
        seams_.detectNetwork ? seams_.detectNetwork(s_) : DetectOutcome::kLoginGoesOn;
    if (detected == DetectOutcome::kTakenOver) return LoginEnd::kEnd;
    if (detected == DetectOutcome::kClientLoggedIn) {
      // The client's own login stands for the probe and the password; the
      // closed hours hold for it as for everyone.
      if (ctx.userNumber <= 0 || !Carrier()) return LoginEnd::kEnd;
      p_.out->ShowMenuFile("LOGIN");
      if (seams_.selectLanguage) seams_.selectLanguage(s_);
      if (!Carrier() || RefusedInClosedHours()) return LoginEnd::kEnd;
      return LoginEnd::kSession;
    }
    if (!ProbeTerminal()) return LoginEnd::kEnd;
  } else {
    ctx.emulation = kEmulationAnsi;
  }
  // A form feed stands in for the clear-screen sequence on a terminal that answered nothing.
  if (ctx.emulation > 0) {
    p_.out->ClearScreen();
  } else {
    p_.out->PrintLine("\f");
  }
  if (ctx.serialHandle) ctx.serialHandle->PurgeInput();
  p_.out->ShowMenuFile("LOGIN");
  if (ctx.serialHandle) ctx.serialHandle->PurgeInput();
  if (seams_.selectLanguage) seams_.selectLanguage(s_);
  if (!Carrier()) return LoginEnd::kEnd;

  // An index that does not match the user file (missing, or a crash in
  // the middle of a sign-up) is rebuilt; while another line holds the index
  // longer than the time-out the login goes on with the index as it is.
  if (UserCount(ctx.dataDir) > 0) {
    if (IoStatus st = CheckUserIndex(ctx.dataDir, *p_.locks, nullptr, 30000); !st) LogText(st.message);
  }
  // A fast login chosen during the wait arrives here. One from the command line on a node without
  // a connected line never does, because Run skips LoginCaller for it.
  if (s_.fastLocalLogin) {
    ctx.userNumber = 1;
    return LoginEnd::kSession;
  }
  if (RefusedInClosedHours()) return LoginEnd::kEnd;

  SessionLoginIo io(s_);
  // These functions hold references to locals of this method, so dir must not be kept beyond the
  // AskNameAndPassword call.
  LoginDirectory dir;
  dir.findHandle = [&](const std::string& name) { return FindUser(ctx.dataDir, name); };
  // The count is held to the 32-bit range before the cast, so a huge file cannot turn it negative.
  dir.userCount = [&] { return static_cast<int32_t>(std::min<int64_t>(UserCount(ctx.dataDir), INT32_MAX)); };
  dir.readUser = [&](int32_t n) -> std::optional<LoginUser> {
    UserRecord u;
    if (!ReadUserRecord(s_, n, u)) return std::nullopt;
    return LoginUser{n, u.securityLevel};
  };
  dir.checkPassword = [&](int32_t n, const std::string& typed) {
    UserRecord u;
    if (!ReadUserRecord(s_, n, u)) return false;
    bool changed = false;
    const PasswordCheck c = CheckUserPassword(*p_.passwords, n, u, typed, &changed);
    // Only the password field is copied into the record being updated, so other fields keep what
    // is on file. A failed write is logged and does not change the answer to the caller's
    // password.
    if (changed) {
      // A clear password from before the store: hashed now, the field blanked.
      Checked(UpdateUserRecord(s_, n, [&](UserRecord& r) { r.password = u.password; }),
              "User #" + FormatInteger(n) + " record not written");
    }
    return c == PasswordCheck::kMatch;
  };
  const LoginResult r = AskNameAndPassword(io, dir);
  switch (r.outcome) {
    case LoginOutcome::kLoggedIn:
      ctx.userNumber = r.userNumber;
      s_.networkLoginKind = r.networkLoginKind;
      return LoginEnd::kSession;
    case LoginOutcome::kNewUser:
      // The login only reports that the caller wants to sign up; SignUpGate decides whether this
      // becomes a session.
      return SignUpGate() ? LoginEnd::kSession : LoginEnd::kEnd;
    case LoginOutcome::kFailed:
    case LoginOutcome::kCarrierLost:
      break;
  }
  return LoginEnd::kEnd;
}

bool SessionController::SignUpGate() {
  ChannelContext& ctx = p_.ctx;
  s_.isNewUser = true;
  Checked(UpdateChannelStatus(p_.control, ctx.channel, [&](ChannelStatus& r) {
            r.activity = "New User Sign-Up";
            r.userNumber = 0;
            r.userName.clear();
            r.room = 0;
          }),
          "Channel status not written");
  const std::string wanted = TrimmedUpper(ctx.mainConfig.newUserPassword);
  // A blank setting means that no password is asked. Otherwise case and trailing blanks do not
  // count on either side.
  if (!wanted.empty()) {
    p_.out->ShowPrompt(7);
    std::string mode = "X";
    const std::string typed = InputLine(*p_.keys, mode, "");
    if (!Carrier()) return false;
    if (TrimmedUpper(typed) != wanted) {
      p_.out->ShowPrompt(5);
      Clock().SleepMs(2000);
      return false;
    }
  }
  // Signing up takes longer than a login, so this replaces the 3 minutes that LoginCaller allowed.
  ctx.minutesAllowed = 15;
  if (!seams_.signUp) {
    LogText("New-user sign-up is not available");
    return false;
  }
  const bool made = seams_.signUp(s_);
  return made && ctx.userNumber > 0 && Carrier();
}

void SessionController::RunHandOff(const std::vector<std::string>& argv, const std::string& activity) {
  Checked(SetChannelActivity(p_.control, p_.ctx.channel, activity), "Channel status not written");
  // The program works on the caller's own line through this descriptor; -1 tells runProgram that
  // there is none.
  const int fd = p_.ctx.serialHandle ? p_.ctx.serialHandle->HandoverFd() : -1;
  seams_.runProgram(argv, fd);
}

// Carries a known user through the logon steps and then runs the session. False means that the
// call ended before the session began, so Run does no accounting for it; true means that
// FinishCall is due, even if the caller is already gone. A resumed session skips the whole logon
// block, which was done before the node was left.
bool SessionController::StartCallerSession(bool resumed) {
  ChannelContext& ctx = p_.ctx;
  const LocalTime now = Clock().NowLocal();
  if (!resumed) {
    // Needed now for the time limit below; it is set again at the logon itself, since the prompts
    // between can run past midnight.
    ctx.callDate = DateStampOf(now);
    if (!Carrier()) return false;
    UserRecord looked;
    if (IoStatus st = ReadUserRecord(s_, ctx.userNumber, looked); !st) {
      LogText("User #" + FormatIntegerSigned(ctx.userNumber) + " record unreadable: " + st.message);
      return false;
    }
    // looked serves this test alone. The record is read again afterwards, so anything the question
    // wrote to it is picked up.
    if (looked.verifyBirthday != 0 && seams_.askBirthDate) seams_.askBirthDate(s_);
    // The caller's record afresh, with the call counted and the terminal
    // type reconciled with what the probe found.
    UserRecord u;
    if (!ReadUserRecord(s_, ctx.userNumber, u)) return false;
    ctx.currentUser = u;
    int16_t emulation = u.emulation;
    // Only a difference about RIP is put to the caller. With RIP on file and ANSI found, anything
    // but Y writes ANSI; with ANSI on file and RIP found, only Y writes RIP. A difference between
    // ASCII and ANSI is not asked about, and the type on file stands.
    if (ctx.emulation < kEmulationRip && u.emulation >= kEmulationRip) {
      p_.out->ShowPrompt(426);
      if (p_.keys->AskYesNoDefaultNo("") != "Y") emulation = ctx.emulation;
    } else if (ctx.emulation >= kEmulationRip && u.emulation < kEmulationRip) {
      p_.out->ShowPrompt(427);
      if (p_.keys->AskYesNoDefaultNo("") == "Y") emulation = ctx.emulation;
    }
    const std::string who = "User #" + FormatInteger(ctx.userNumber);
    // The call is counted here, ahead of the system password, so a call that is refused there
    // counts as well.
    Checked(UpdateUserRecord(s_, ctx.userNumber, [&](UserRecord& r) {
              r.totalCalls += 1;
              r.emulation = emulation;
            }),
            who + " calls and terminal not written");
    // Every sysop level, not only 255 itself, answers the system password;
    // the level on file decides (a remote sysop works below it in memory).
    if (u.securityLevel >= 255 && !s_.fastLocalLogin) {
      p_.out->ShowPrompt(6);
      std::string mode = "X";
      const std::string typed = InputLine(*p_.keys, mode, "");
      if (!Carrier() || TrimmedUpper(typed) != TrimmedUpper(ctx.mainConfig.systemPassword)) {
        // A line lost during the question is no wrong password, so nothing is logged or shown
        // then.
        if (Carrier()) {
          LogText("User #" + FormatIntegerSigned(ctx.userNumber) + " INVALID SYSTEM PASSWORD");
          // Told before the line drops, so the sysop knows which password.
          p_.out->PrintNewLine();
          p_.out->ShowPrompt(kWrongSystemPasswordPrompt);
          Clock().SleepMs(2000);
        }
        return false;
      }
    }
    // From here StampCall writes its stamp, and every return below is true, so the call is
    // accounted however it ends.
    sessionStarted_ = true;
    p_.out->PrintNewLine();
    ApplyUserSettings(ctx, now);
    // Comes after ApplyUserSettings. An OFFLINE.EVT with nothing in it counts as no event.
    const LogonLimitResult limit = SetSessionTimeLimit(ctx, OfflineEventSize() > 0, ctx.callDate);
    if (limit.recordChanged) {
      // Only what the limit changed: the level in memory may be the remote
      // sysop's lowered one, which is for this call only.
      const UserRecord changed = ctx.currentUser;
      Checked(UpdateUserRecord(s_, ctx.userNumber, [&](UserRecord& r) {
                if (limit.minutesReset) r.minutesToday = 0;
                if (limit.expired) {
                  r.securityLevel = changed.securityLevel;
                  r.dailyTimeLimit = changed.dailyTimeLimit;
                }
              }),
              who + " logon limit not written");
    }
    // A true answer means the limit lets the caller go no further. The call still returns true,
    // because its session has begun.
    if (AnnounceLogonLimit(*p_.out, limit, SessionTimeOf(ctx), SessionTimeSettingsOf(ctx.mainConfig),
                           s_.networkLoginKind == 0)) {
      HangUp();
      return true;
    }
    if (!Carrier()) return true;
    const LocalTime logon = Clock().NowLocal();
    ctx.callDate = DateStampOf(logon);
    // The hour is kept as 1 to 24, so a logon at 00:15 is held as 1 and 15. The channel mark and
    // the accounting both get this form, so a reader has to take 1 off.
    s_.logonHour = logon.hour + 1;
    s_.logonMinuteOfHour = logon.minute;
    LogText(LogonStampText(logon));
    LogText(LoginLogText(ctx.userNumber, ctx.currentUser.handle));

    // Filled once and written at one of two places below: before a UUCP hand-off, or after the
    // call counters for everyone else.
    OnlineMark mark;
    mark.userNumber = ctx.userNumber;
    mark.handle = ctx.currentUser.handle;
    mark.logonMinute = ctx.logonMinute;
    mark.callDate = ctx.callDate;
    mark.logonHour = static_cast<int16_t>(s_.logonHour);
    mark.logonMinuteOfHour = static_cast<int16_t>(s_.logonMinuteOfHour);
    mark.connectSpeed = ctx.connectSpeed;
    mark.minutesToEvent = ctx.minutesToEvent;
    auto hasFlag = [&](char letter) {
      return ctx.currentUser.flagLetters.find(letter) != std::string::npos;
    };
    std::string program;
    // The first stamp is made before any program takes the line, so a node that dies during a
    // hand-off has left one behind.
    StampCall();
    // A UUCP call is handed over before the counters and the caller list, so it appears in
    // neither. When the program is missing, the call goes on as an ordinary session and is counted
    // below.
    if (s_.networkLoginKind == 1 && hasFlag('U')) {
      Checked(MarkChannelOnline(p_.control, ctx.channel, mark), "Channel status not written");
      if (ProgramExists("tuucp", &program)) {
        RunHandOff({program, std::to_string(ctx.channel), "/A"}, "UUCP");
        return true;
      }
      LogText("TUUCP is not installed: an ordinary session");
    }
    if (ctx.currentUser.securityLevel < 255) {
      SystemStatistics st;
      // Comes before the caller list, whose line carries the new total that this update puts into
      // st.
      Checked(UpdateSystemStatistics(ctx.dataDir, [](SystemStatistics& x) {
                ++x.callsTotal;
                ++x.callsToday;
              }, &st),
              "Call counters not written");
      if (!AppendCallerList({ctx.dataDir, ctx.channel}, "U", st.callsTotal, ctx.currentUser.handle,
                            FormatInteger(ctx.userNumber),
                            CallerListSpeed(ctx.connectSpeed, s_.connectText))) {
        LogText("Caller list not written");
      }
    }
    Checked(MarkChannelOnline(p_.control, ctx.channel, mark), "Channel status not written");
    if (s_.networkLoginKind >= 2 && hasFlag('I')) {
      if (ProgramExists("qrmxtra", &program)) {
        // The kind is passed on counted from 1: a networkLoginKind of 2 becomes IP:1.
        RunHandOff({program, std::to_string(ctx.channel), "IP:" + std::to_string(s_.networkLoginKind - 1)},
                   "Internet Access");
        return true;
      }
      LogText("QRMXTRA is not installed: an ordinary session");
    }
    // Unlike the two hand-offs above, this one does not return. After the verification the new
    // user goes on into the session, provided the carrier test below still holds.
    if (s_.isNewUser && ctx.mainConfig.callBackSecurity != 0 && Remote()) {
      if (ProgramExists("qrmxtra", &program)) {
        RunHandOff({program, std::to_string(ctx.channel), "CBV"}, "On-Line");
      } else {
        LogText("QRMXTRA is not installed: no call-back verification");
      }
    }
  }
  // Set a second time for a resumed session, which skipped the block above; without it StampCall
  // would write nothing.
  sessionStarted_ = true;

  // "Start-Up": the start script (unless a resumed session ran it), then
  // the function-block menus.
  Checked(SetChannelActivity(p_.control, ctx.channel, "Start-Up"), "Channel status not written");
  if (!Carrier()) return true;
  // The session body finds its starting point in functionBlockName. A new call has the start
  // script in resumeName, a resumed one the name saved in the channel status.
  ctx.functionBlockName = s_.resumeName;
  const std::string failure = seams_.runSession(s_);
  s_.resumeKind = 1;
  if (!failure.empty()) LogText(failure);
  return true;
}

// Closes the books on one call: it frees the channel, charges the minutes, removes the stamp and
// then runs the logoff batch. Run calls it only for a call that reached a session.
void SessionController::FinishCall() {
  ChannelContext& ctx = p_.ctx;
  MarkWaiting();
  // A node started on a connected line leaves that line up here; EndOfCall decides whether to hang
  // it up.
  if (!s_.alreadyConnected) DropDtr();
  if (p_.console) p_.console->Write("\x1b[0m");
  // Brought up to the present minute before minutesOn is copied into the accounting call just
  // below.
  UpdateContextTimeLeft(ctx, CurrentMinuteOfDay());
  LogoffCall call;
  call.channel = ctx.channel;
  call.userNumber = ctx.userNumber;
  call.handle = std::string(TrimRight(ctx.currentUser.handle));
  call.minutesOn = ctx.minutesOn;
  call.timeAdjustment = ctx.timeAdjustment;
  call.callDate = ctx.callDate;
  call.logonHour = s_.logonHour;
  call.logonMinuteOfHour = s_.logonMinuteOfHour;
  call.nowUnix = Clock().UnixSeconds();
  if (IoStatus st = FinishCallAccounting(ctx.dataDir, ctx.mainConfig, call, ctx.workDir); !st) {
    LogText("Logoff accounting: " + st.message);
  }
  // Removed after the accounting, since the stamp is what a later start would use to charge the
  // call.
  DeleteFileIfPresent(ResolvePath(StampPath()));
  // The logoff batch is only for a node that answers its own calls.
  if (s_.alreadyConnected) return;
  std::string batch = BuildLogoffBatch(ctx.mainConfig.logoffBatch, ctx.channel, ctx.comPort);
  batch += BuildLogoffCommand(ctx);
  if (batch.empty()) return;
  std::vector<std::string> missing;
  const std::string text = ShellFormOfBatch(batch, ctx.mainDir, &missing);
  for (const auto& m : missing) LogText(m + " not found");
  // This is empty when every line was a CALL of a missing file; the modem is then left as it is.
  if (text.empty()) return;
  // Off hook, the modem is busy to new callers, so none is answered while the batch runs.
  if (ctx.channel >= 1 && ctx.serialHandle) {
    WithLineLent(p_.serial, ctx.serialHandle, [](SerialChannel& ch) { TakeModemOffHook(ch); });
  }
  seams_.runShell(text);
}

// Ends the call on the line and tells Run whether to take another. Only a node with a modem
// channel goes on; one started for a single login or on a connected line does not.
bool SessionController::EndOfCall() {
  ChannelContext& ctx = p_.ctx;
  MarkWaiting();
  const bool modemChannel = ctx.channel >= 1 && ctx.channel <= kMaxChannel && ctx.comPort != 0;
  // A node started for a fast console login (/FL) ends after it; one the
  // wait's F key gave waits again.
  if (!modemChannel || p_.command.fastLocalLogin) return false;
  s_.fastLocalLogin = false;
  if (s_.alreadyConnected) {
    if (p_.command.hangUpAfter) HangUp();
    return false;
  }
  // A logoff hung the call up already; a call still up is hung up here
  // (and the wait tests the line for one again).
  if (ctx.carrier != 0 || Carrier()) HangUp();
  // ClearSessionVariables resets neither the handle nor the phone number, so they are emptied here
  // before the next wait.
  ctx.currentUser.handle.clear();
  ctx.currentUser.dailyTimeLimit = 0;
  ctx.currentUser.securityLevel = 0;
  ctx.currentUser.phone1.clear();
  return true;
}

// Rebuilds the context of a running call from the saved channel status, so that StartCallerSession
// can go on without the logon steps. A saved speed of 0 stands for a console call.
void SessionController::ResumeSession() {
  ChannelContext& ctx = p_.ctx;
  const ChannelStatus& r = p_.status;
  if (r.speed == 0) {
    ctx.localMode = 1;
    s_.connectText = "CONSOLE";
  } else {
    s_.connectText = std::to_string(r.speed);
  }
  Carrier();
  ctx.userNumber = r.userNumber;
  const LocalTime now = Clock().NowLocal();
  UserRecord u;
  if (ReadUserRecord(s_, ctx.userNumber, u)) ctx.currentUser = u;
  ApplyUserSettings(ctx, now);
  s_.logonHour = r.logonHour;
  s_.logonMinuteOfHour = r.logonMinuteOfHour;
  // The saved logon minute, date and adjustment are put back before SetSessionTimeLimit runs, so
  // the limit is worked out from the original logon and not from the restart.
  ctx.connectSpeed = r.speed;
  ctx.logonMinute = static_cast<int16_t>(r.logonMinute);
  ctx.callDate = r.logonDate;
  ctx.timeAdjustment = r.timeAdjustment;
  ctx.minutesToEvent = r.minutesToEvent;
  std::string name(TrimRight(r.resumeName));
  // A status without a saved name falls back to the START script.
  if (name.empty()) name = "START";
  s_.resumeName = name;
  ctx.functionBlockName = name;
  s_.resumeKind = r.resumeKind;
  const std::string language(TrimRight(r.language));
  if (!language.empty()) p_.out->LoadPromptFile(language + ".STR");
  const LogonLimitResult limit = SetSessionTimeLimit(ctx, OfflineEventSize() > 0, ctx.callDate);
  (void)limit;  // no announcement on a resumed session
  p_.out->ClearScreen();
}

// Charges and closes a session whose node ended without doing so, using the saved status and,
// where it fits, the call stamp.
void SessionController::FinishStaleSession() {
  ChannelContext& ctx = p_.ctx;
  const ChannelStatus& r = p_.status;
  const std::optional<CallStamp>& stamp = p_.stamp;
  // A stamp counts only when it names the same user as the status; otherwise it belongs to some
  // other call, and its handle and minute are not used.
  const bool stamped = stamp && stamp->userNumber == r.userNumber;
  UserRecord u;
  std::string handle(TrimRight(r.userName));
  if (stamped) {
    handle = stamp->handle;
  } else if (ReadUserRecord(s_, r.userNumber, u)) {
    // The status record holds 32 characters of the handle.
    const std::string full(TrimRight(u.handle));
    // The fuller handle is taken only when it begins with the one in the status. If the number now
    // belongs to someone else, the shorter name on file for the call is kept.
    if (full.compare(0, handle.size(), handle) == 0) handle = full;
  }
  LogText("User #" + FormatInteger(r.userNumber) + " " + handle +
          ": the call of the session left behind is gone; its session is finished");
  // Charged up to the caller's last prompt (the node's end is not known).
  const int until = stamped ? stamp->lastSeenMinute : CurrentMinuteOfDay();
  LogoffCall call;
  call.channel = ctx.channel;
  call.userNumber = r.userNumber;
  call.handle = handle;
  call.minutesOn = GetElapsedMinutes(until, r.logonMinute);
  call.timeAdjustment = r.timeAdjustment;
  call.callDate = r.logonDate;
  call.logonHour = r.logonHour;
  call.logonMinuteOfHour = r.logonMinuteOfHour;
  call.nowUnix = Clock().UnixSeconds();
  if (IoStatus st = FinishCallAccounting(ctx.dataDir, ctx.mainConfig, call, ctx.workDir); !st) {
    LogText("Logoff accounting: " + st.message);
  }
  MarkWaiting();
  DeleteFileIfPresent(ResolvePath(StampPath()));
  // Both marks are cleared so that the rest of the run does not take the finished session for one
  // still open.
  p_.status.userNumber = 0;
  p_.staleSession = false;
}

bool SessionController::NoLocalCaller() const {
  return p_.ctx.localMode != 0 && (!p_.console || !p_.console->Interactive());
}

// The main loop. A stale session is settled first, then a resumed one is run to its end, and only
// then are new callers taken. The result is 0 whichever way the loop ends.
int SessionController::Run() {
  ChannelContext& ctx = p_.ctx;
  bool next = true;
  if (p_.staleSession) FinishStaleSession();
  if (p_.resume) {
    ResumeSession();
    // A local caller needs the console's keyboard; without a terminal the
    // session cannot go on, but its minutes are still charged.
    if (!NoLocalCaller()) StartCallerSession(true);
    FinishCall();
    next = EndOfCall();
  }
  while (next) {
    // Must come before the branches below, since the fast login sets ctx.userNumber and would lose
    // it here.
    ClearSessionVariables();
    MarkWaiting();
    bool login = true;
    if (s_.alreadyConnected) {
      if (ctx.channel >= 1 && ctx.comPort != 0) {
        ctx.localMode = 0;
        // A speed from the command line wins over the channel's locked speed; 0 means that none
        // was given.
        ctx.connectSpeed = p_.command.connectSpeed != 0 ? p_.command.connectSpeed
                                                        : ctx.channelConfig.lockedSpeed;
        s_.connectText = std::to_string(ctx.connectSpeed);
      } else {
        ctx.localMode = 1;
        ctx.connectSpeed = 0;
        s_.connectText = "CONSOLE";
      }
    } else if (s_.fastLocalLogin) {
      // A console login: the line stays out of it, and the node ends after
      // the call instead of logging user 1 in again on every pass.
      ctx.localMode = 1;
      ctx.minutesAllowed = 3;
      ctx.userNumber = 1;
      ctx.logonMinute = static_cast<int16_t>(CurrentMinuteOfDay());
      ctx.connectSpeed = 0;
      s_.connectText = "CONSOLE";
      login = false;
    } else if (ctx.comPort == 0) {
      ctx.localMode = 1;
      ctx.connectSpeed = 0;
      s_.connectText = "CONSOLE";
    } else {
      if (!seams_.waitForCaller) {
        if (p_.console) {
          p_.console->Write("Waiting for callers is not available: start the node with /AC\r\n");
        }
        // Leaves the loop without EndOfCall, as there is no call to end; so do the two breaks
        // below.
        break;
      }
      // Mail left queued by the last call or a poll goes out first.
      if (ctx.channel == 1) StartMailTosser(s_, NodeWaitActions(p_));
      // The wait can end the node in two ways: by returning false, or by setting localMode to -1.
      if (!seams_.waitForCaller(s_) || ctx.localMode == -1) break;
    }
    // Tested before the login, because prompts to a console without a keyboard would get no
    // answer.
    if (NoLocalCaller()) {
      if (p_.console) p_.console->Write("No local caller: the console has no terminal\r\n");
      break;
    }
    bool accounted = false;
    if (!login || LoginCaller() == LoginEnd::kSession) {
      // sessionStarted_ is read after the call, so it has the value the session left. FinishCall
      // runs if either says the call got that far.
      accounted = StartCallerSession(false) || sessionStarted_;
    }
    if (accounted) FinishCall();
    // Runs after a refused login as well, which is what hangs up a caller who never reached a
    // session.
    next = EndOfCall();
  }
  // The exit.
  if (p_.console) {
    p_.console->Write("\x1b[2J");
    p_.console->Write("Exiting...\r\n");
  }
  // Every way out of the loop passes here, so no chain command file of this node outlives a normal
  // exit.
  DeleteFileIfPresent(ResolvePath(ChainCommandPath(ctx)));
  ctx.serialHandle.reset();
  return 0;
}

}  // namespace quorim::node
