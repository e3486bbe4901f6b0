// qrmxtra: one feature for the caller on a channel, started by the node
// with "qrmxtra <channel> <keyword>" and the caller's line as standard
// input and output. See aux/command_line.h for the keywords.
#include <signal.h>

#include <cstdlib>
#include <string>

#include "aux/xtra.h"
#include "platform/console.h"
#include "platform/fd_line.h"

int main(int argc, char** argv) {
  using namespace quorim;
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  signal(SIGPIPE, SIG_IGN);
  const aux::XtraCommand parsed = aux::ParseXtraCommandLine(cmd);
  // Standard input and output are the caller's line on a channel; the
  // console copy then goes to QUORIM_CONSOLE_LOG (or nowhere).
  ConsoleOptions opt;
  if (parsed.channel >= 1) {
    opt.force_headless = true;
    opt.in_fd = -1;
    opt.out_fd = -1;
  }
  std::unique_ptr<Console> console = OpenConsole(opt);
  aux::XtraInput in;
  in.commandLine = cmd;
  const char* home = std::getenv("QRM_HOME");
  in.home = home ? home : "";
  in.console = console.get();
  in.openLine = [] { return std::unique_ptr<Line>(FdLine::Stdio()); };
  return aux::RunXtra(in).exitCode;
}
