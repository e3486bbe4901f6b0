// The keys of the waiting node's control panel: the sysop's local login,
// shutdown, the lists and screens shown on the console, the outside
// programs (with the modem off hook first), the shell, the micro-terminal,
// the pager flag, the console sessions for mail and validation, and the
// programmable function keys of CTRLPANL.CFG. Keys that change the system
// ask for the system password first when MAIN.CFG's waitOption is not 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "node/caller_session.h"
#include "node/wait_seams.h"
#include "platform/console.h"

namespace quorim::node {

// What the keys reach outside the session. Empty members do nothing (a
// test leaves out what it does not look at).
struct PanelKeySeams {
  Console* console = nullptr;  // the node's console
  // The modem taken off hook, so no call rings in while the node is busy.
  std::function<void()> takeModemOffHook;
  // An outside program's command line run as the chain command; its exit
  // status.
  std::function<int(const std::string&)> runCommand;
  // The wait's idle minutes counted (before any key that acts).
  std::function<void()> countIdleMinutes;
  // The panel drawn on the console in one of its modes.
  std::function<void(int mode)> drawPanel;
  // The sysop's shell on the console (argument vector); its exit status.
  std::function<int(const std::vector<std::string>&)> runShell;
};

// The sysop's answer to "System PW: " (masked, on the console: the session
// becomes local with 5 minutes allowed) compared, upper-cased and without
// trailing blanks, with MAIN.CFG's systemPassword. A wrong answer is logged
// as wrong, never with what was typed; with no system password set every
// answer is refused.
bool AskSystemPassword(CallerSession& s);

// One key from the local keyboard while the node waits: what it does and
// where the wait goes next. PgUp and PgDn are the wait's own (kGoOn here).
// The session's line fields (localMode, emulation, colours, user, times)
// are as before on every result but the two local logins.
WaitStep HandlePanelKey(CallerSession& s, const PanelKeySeams& seams, int key);

// The record of CTRLPANL.CFG an extended key selects: F1..F10 1..10,
// Shift 11..20, Ctrl 21..30, Alt 31..40; 0 for any other key.
int ControlPanelKeyRecord(int key);

// Key "*": "Down" written into CMD<n>.FLG (main directory) of every channel
// 1..channels but this one that has no such file yet. Returns the channels
// written.
std::vector<int> WriteDownFlags(const ChannelContext& ctx);

// The sysop at the console as user 1: modem off hook, console cleared,
// local mode, the session time limit, the user's settings, the channel
// marked on line.
void StartSysopConsoleSession(CallerSession& s, const PanelKeySeams& seams);
// Its end: the channel marked waiting, nobody on, and on channel 1 the
// mail tosser ("TME 1 /TOSS", when a spool queue holds mail and no tosser
// is busy) and the upload scanner ("TSCAN 1", when NEWUPLDS.LST is not
// empty) run with the modem off hook first.
void EndSysopConsoleSession(CallerSession& s, const PanelKeySeams& seams);

// The text the console shows where a panel key's feature is not built yet.
inline constexpr char kPanelNotYet[] = "That is not available on this board yet.";
// Where waitOption asks for a system password that is not set.
inline constexpr char kNoSystemPassword[] = "No system password is set: set one in MAIN.CFG with TCONFIG.";
// Under a screen shown from the panel, until a key (or the modem speaks).
inline constexpr char kPanelReturn[] = "Press any key to return to the control panel.";

}  // namespace quorim::node
