// The node's session controller: the call loop, LoginCaller,
// StartCallerSession, FinishCall, the end of a call and the exit, and the
// session resume of a node restarted while its status record names a
// caller. Layers that are not built yet (the wait for a caller, the connect
// banner and network detection, the script interpreter and the
// function-block menus) and the account procedures are reached through
// SessionSeams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "node/caller_session.h"
#include "node/network_detect.h"
#include "node/node_startup.h"

namespace quorim::node {

struct SessionSeams {
  // The connect banner of a call. Default: ShowConnectBanner.
  std::function<void(CallerSession&)> connectBanner;
  // Network detection on a remote line: the login goes on, or a program
  // took the call over (the call then ends), or the graphical client
  // logged in with ctx.userNumber set (no terminal probe, no password).
  // Default: no detection.
  std::function<DetectOutcome(CallerSession&)> detectNetwork;
  // The language choice (loads the chosen prompt file). Default: the
  // default prompt file stays.
  std::function<void(CallerSession&)> selectLanguage;
  // The new-user sign-up; true when ctx.userNumber is the new account.
  // Default: none (the call ends).
  std::function<bool(CallerSession&)> signUp;
  // The birth-date questions (verifyBirthday). Default: none.
  std::function<void(CallerSession&)> askBirthDate;
  // The start script functionBlockName (when resumeKind is 0) and the
  // function-block menus until logoff or carrier loss. Returns "" after a
  // normal end, else why the session could not start (logged; the call is
  // then ended with its accounting). Default: DefaultSessionBody.
  std::function<std::string(CallerSession&)> runSession;
  // Waits for the next caller on a modem channel without /AC; false means
  // shut down. Default: none (the node says so and exits).
  std::function<bool(CallerSession&)> waitForCaller;
  // Runs one of the system's programs with the caller's line as standard
  // input and output (hand-offs). Default: RunProgram.
  std::function<int(const std::vector<std::string>&, int lineFd)> runProgram;
  // Runs sysop command text through /bin/sh (the logoff batch).
  // Default: RunShell in the main directory.
  std::function<int(const std::string&)> runShell;
};

// The session body until scripts and function blocks exist: shows the
// menu file named by the start script (functionBlockName) and ends the
// session; without such a menu the start fails ("Start file <name> not
// found").
std::string DefaultSessionBody(CallerSession& s);

// "CALL LOGOFF.CMD <ch> <port>" + CR LF when logoffBatch is 2, or 1 on
// channel 1; else "".
std::string BuildLogoffBatch(int logoffBatch, int channel, int comPort);

// The batch text made runnable by /bin/sh: a line "CALL <file> <args>"
// runs the file (resolved in mainDir, case ignored) with /bin/sh; a CALL of
// a file that does not exist is dropped (missing gets its name).
std::string ShellFormOfBatch(const std::string& batch, const std::string& mainDir,
                             std::vector<std::string>* missing = nullptr);

// The two log texts of a logon: "*MM-DD-YYYY HH:MM:SS" and
// "Login:" <number with its sign blank> " " <handle>.
std::string LogonStampText(const LocalTime& t);
std::string LoginLogText(int32_t userNumber, const std::string& handle);

// The speed text of a caller-list line: the speed 6 wide, a blank, and
// "ARQ" when connectText holds "/ARQ".
std::string CallerListSpeed(int32_t speed, const std::string& connectText);

// Tells a sysop who typed a wrong system password so before the hang-up.
inline constexpr int kWrongSystemPasswordPrompt = 500;

class SessionController {
 public:
  // p must have been started (StartNode). Installs the key input on p.
  SessionController(NodeProcess& p, SessionSeams seams = {});

  // From a started node: the resume, then the call loop, to the exit.
  // A local call needs a console with a terminal: without one the node
  // says so and exits (a resumed local session is only charged).
  // Returns the process's exit status.
  int Run();

  enum class LoginEnd { kSession, kEnd };
  // The login of one call; kSession with ctx.userNumber set.
  LoginEnd LoginCaller();
  // The session of a logged-in caller from the start (or, resumed, from
  // the "Start-Up" step) to its end. False when the call ended before the
  // session started (no accounting then).
  bool StartCallerSession(bool resumed);
  // The logoff accounting and the logoff batch.
  void FinishCall();
  // Marks the channel waiting and hangs up as the line asks; true when the
  // call loop goes on.
  bool EndOfCall();
  // Takes up the session the status record names (p.resume).
  void ResumeSession();
  // Finishes the session the status record names when its call is gone
  // (p.staleSession): its logoff accounting and log line, once, charged up
  // to the caller's last prompt; the line is left alone.
  void FinishStaleSession();

  CallerSession& session() { return s_; }

 private:
  bool Remote() const;
  // A local call with no terminal for the console: nobody can answer.
  bool NoLocalCaller() const;
  bool Carrier();
  void HangUp();
  void DropDtr();
  void MarkWaiting();
  void ClearSessionVariables();
  bool ProbeTerminal();
  // Closed hours for a remote caller: prompt 399, a pause and the hang-up.
  bool RefusedInClosedHours();
  bool SignUpGate();
  void RunHandOff(const std::vector<std::string>& argv, const std::string& activity);
  void LogText(const std::string& text);
  // Logs a failed write of a shared file; true when st is ok.
  bool Checked(const IoStatus& st, const std::string& what);
  std::string StampPath() const;
  // Writes CALL<ch>.ID for the caller's session (once it has started).
  void StampCall();
  // Each input prompt: the call stamp, then the channel's messages.
  void AtInputPrompt();
  int64_t OfflineEventSize() const;

  NodeProcess& p_;
  SessionSeams seams_;
  CallerSession s_;
  bool sessionStarted_ = false;
  bool inPromptHook_ = false;
};

}  // namespace quorim::node
