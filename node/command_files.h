// The command files other programs leave for a waiting node: POLL<ch>.NET
// (a command line, run and deleted) and CMD<ch>.FLG ("Down", "Execute
// <command>", "ExecOH <command>"), both in the main directory; and how the
// wait runs a command (WaitActions).
//
// A command file runs only when the system itself wrote it: a regular file
// (no link), owned by the node's effective uid and writable by nobody else,
// in a main directory that others cannot write. Anything else is refused
// and logged, and left where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "node/caller_session.h"
#include "node/wait_seams.h"
#include "platform/console.h"

namespace quorim::node {

// What the wait's duties need from the node around them.
struct WaitActions {
  // Takes the modem off hook (before an outside program, so no call rings
  // in while the node is busy). Empty: nothing.
  std::function<void()> offHook;
  // Runs a command through the chain command. withLine: the modem line is
  // its standard input and output (poll calls, "Execute"); else the
  // console is. Empty: RunWaitCommand.
  std::function<int(CallerSession&, const std::string&, bool withLine)> run;
  // Sets the channel's activity text in control.dat. Empty: nothing.
  std::function<void(const std::string&)> activity;
  // The node's console (the offline screen, the command-file banner, key
  // A); may be null.
  Console* console = nullptr;
  // How often channel 1 touches OFFLINE.EVT while an exclusive event runs.
  int64_t heartbeatMs = 60 * 1000;
  // Tests only: called before test n (from 1) of the offline wait.
  std::function<void(int n)> beforeOfflineTest;

  int Run(CallerSession& s, const std::string& command, bool withLine) const;
  void OffHook() const {
    if (offHook) offHook();
  }
  void Activity(const std::string& text) const {
    if (activity) activity(text);
  }
};

// RunChainCommand for the wait: without withLine the command runs as a
// local one (the console its standard input and output), so nothing it
// prints reaches the modem.
int RunWaitCommand(CallerSession& s, const std::string& command, bool withLine);

// A POLL<ch>.NET holds 1 to this many bytes; a bigger one is left alone.
inline constexpr size_t kMaxPollFileBytes = 4095;
// The longest command an "Execute" or "ExecOH" line may carry.
inline constexpr size_t kMaxCommandFileCommand = 126;

std::string PollFileName(int channel);     // "POLL<ch>.NET"
std::string CommandFlagName(int channel);  // "CMD<ch>.FLG"

struct CommandFileLine {
  enum class Kind { kDown, kExecute, kExecOH, kOther };
  Kind kind = Kind::kOther;
  std::string command;  // for kExecute and kExecOH
  std::string why;      // for kOther: why nothing is done
};

// One CMD<ch>.FLG line (its line end already removed): exactly "Down";
// "Execute " then a command; "ExecOH " then a command. A command that is
// empty, or longer than kMaxCommandFileCommand (it would run cut short),
// makes the line kOther, as does any other text ("Downtime").
CommandFileLine ParseCommandFileLine(std::string_view line);

// A command file read only when the system wrote it.
struct TrustedRead {
  enum class Status { kNone, kRead, kRefused, kTooBig, kError };
  Status status = Status::kNone;
  std::string path;    // as found
  std::string bytes;   // kRead
  std::string reason;  // kRefused, kTooBig, kError
};

// Reads name (found without regard to case) in dir (ending in "/"), at
// most maxBytes of it (a bigger file: kTooBig, nothing read). kNone when
// there is no such file. kRefused (with the reason) for a symbolic link or
// other non-regular file, a file not owned by the effective uid, a file
// that group or others may write, or a directory that others may write.
TrustedRead ReadTrustedCommandFile(const std::string& dir, std::string_view name, size_t maxBytes);

// Writes line + CR LF as CMD<ch>.FLG of mainDir (ending in "/") the way
// the node accepts it: mode 0644, whole at once (a reader never sees it
// half written). With onlyIfAbsent a file already there (any spelling) is
// left as it is and *written (when given) is false.
IoStatus WriteCommandFlag(const std::string& mainDir, int channel, std::string_view line,
                          bool onlyIfAbsent, bool* written = nullptr);

// The command files of one waiting node.
class CommandFiles {
 public:
  explicit CommandFiles(const WaitActions& actions) : actions_(actions) {}

  // Every POLL<ch>.NET: read, deleted, its content run as the chain
  // command (the modem line its standard input and output), until none is
  // left. A refused, empty or too big file ends the round (logged once).
  void RunPollFiles(CallerSession& s);

  // CMD<ch>.FLG when it is there: its first line logged as
  // "CMD<ch>.FLG: <line>", shown highlighted at row 3, column 2 of the
  // console for 3 seconds, the file deleted, the line obeyed: "Down"
  // kShutdown; "Execute" runs (kStartOver); "ExecOH" takes the modem off
  // hook and runs (kStartOver); anything else is logged (kGoOn).
  WaitStep ObeyCommandFile(CallerSession& s);

 private:
  // Logs a refusal once for as long as it stays the same.
  void Refused(CallerSession& s, const TrustedRead& r);

  const WaitActions& actions_;
  std::string lastRefusal_;
};

}  // namespace quorim::node
