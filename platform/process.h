// Running other programs: the system's own (txy, tfido, ...), the sysop's
// doors and protocols, and the real tools (lrzsz, archivers).
//
// Two ways in, never mixed:
//  - an argument vector, run with exec and no shell. Anything built from
//    outside input (an upload name, a packet's file name, a caller's text)
//    goes this way, so no byte of it can change what runs;
//  - sysop-written command text (tables, batch files, CHAIN<ch>.CMD), run by
//    /bin/sh. A value from outside goes in as a positional parameter
//    (RunShellWith), or at least through ShellQuote.
// Either way, a first word naming one of the system's programs ("TXY.EXE",
// "qrmxtra", "C:\QRM\TFIDO.EXE") runs that program's executable from the bin
// directory.
//
// The child gets no descriptors of ours except 0, 1, 2 and the ones named in
// ProcessOptions::inherit_fds, so it can never hold a lock file or a line
// we opened.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorim {

// Results of RunProgram/RunShell/WaitChild besides a real exit code
// (0..255; a child killed by signal s gives 128 + s, as sh reports it).
inline constexpr int kNotStarted = -1;   // fork or exec failed (errno kept)
inline constexpr int kStillRunning = -2; // WaitChild's time-out passed

struct ProcessOptions {
  // When >= 0: the child's standard input and output (a caller line, a
  // socket). Standard error stays ours unless log_path is set.
  int stdio_fd = -1;
  // When set: the child's standard output and error are appended to this
  // file (created mode 0644). With stdio_fd set, only standard error goes
  // here.
  std::string log_path;
  // Descriptors the child keeps under the same numbers (FD_CLOEXEC cleared
  // in the child only), e.g. the open line whose number a door is told.
  std::vector<int> inherit_fds;
  // Variables added to (or replacing in) the child's environment, e.g.
  // {"DSZLOG", "/bbs/temp/DSZLOG.1"}.
  std::vector<std::pair<std::string, std::string>> env;
  // Working directory of the child; empty keeps ours.
  std::string cwd;
};

// The directory the system's programs live in. Order: SetBinDirectory's
// value, else env QUORIM_BIN, else the directory of the running executable.
std::string BinDirectory();
// Sets it for this process (empty string: back to the default rule).
void SetBinDirectory(const std::string& dir);

// The executable for a command word when it names one of the system's
// programs: qrm qrmxtra tfido ttic tnet tuucp tqwk tmb txy tstring tcdrom
// tscan qinstall tme tconfig, in any case, with or without ".EXE", with or
// without a DOS directory ("C:\QRM\TXY.EXE"); or any other executable file
// in the bin directory whose name matches without regard to case (a
// stand-in). A word holding "/" is an explicit Linux path and is never
// mapped. nullopt when the word is none of these.
std::optional<std::string> SystemProgramPath(std::string_view word);

// Quotes s as one word for /bin/sh: the shell gives back exactly s, whatever
// it holds ($, `, ", ', \, ;, blanks, newlines, a leading -). NUL bytes,
// which no argument can carry, are dropped.
std::string ShellQuote(std::string_view s);

// Prepares sysop command text for /bin/sh: CR LF and lone CR line ends
// become LF, and the first word of each line that names one of the
// system's programs becomes the quoted path of its executable. Text inside
// quotes (every ShellQuote'd value) and comments are left exactly as they
// are; nothing else changes.
std::string MapCommandText(std::string_view text);

// Runs argv (argv[0] mapped by SystemProgramPath, else looked up in PATH)
// without a shell and waits. Returns the exit status, or kNotStarted.
// Unless opt.stdio_fd is set, the child shares our terminal, so a terminal
// console steps out of raw mode while it runs (ConsolePause).
int RunProgram(const std::vector<std::string>& argv, const ProcessOptions& opt = {});

// Runs sysop command text with /bin/sh -c (after MapCommandText) and waits.
// Returns the shell's exit status, or kNotStarted.
int RunShell(std::string_view text, const ProcessOptions& opt = {});

// The same with params as the shell's positional parameters ($1, $2, ...):
// values the text names as "$1" reach the command as data the shell never
// parses, whatever quoting or command substitution surrounds them.
int RunShellWith(std::string_view text, const std::vector<std::string>& params,
                 const ProcessOptions& opt = {});

// As RunProgram/RunShell, but returns at once with the child's pid (or -1
// when it could not be started). The caller reaps it with WaitChild.
pid_t SpawnProgram(const std::vector<std::string>& argv, const ProcessOptions& opt = {});
pid_t SpawnShell(std::string_view text, const ProcessOptions& opt = {});

// Waits for a child of ours to end, at most timeout_ms (negative: without
// limit) measured by Clock(). Returns its exit status, kStillRunning when the
// time passed first, kNotStarted when pid is no child of ours.
int WaitChild(pid_t pid, int64_t timeout_ms);

// Ends a child: SIGTERM, up to grace_ms (Clock()) for it to go, then
// SIGKILL; reaps it. Returns its exit status.
int StopChild(pid_t pid, int64_t grace_ms);

// Starts argv (or sysop text through /bin/sh) as a detached session: a new
// session (setsid) with no controlling terminal, standard input /dev/null,
// output and errors appended to log_path (/dev/null when empty), not waited
// for and not our child (nobody needs to reap it). Returns the pid of the
// detached process, or -1 when it could not be started. opt.stdio_fd and
// opt.log_path are ignored.
pid_t StartDetached(const std::vector<std::string>& argv, const std::string& log_path,
                    const ProcessOptions& opt = {});
pid_t StartDetachedShell(std::string_view text, const std::string& log_path,
                         const ProcessOptions& opt = {});

}  // namespace quorim
