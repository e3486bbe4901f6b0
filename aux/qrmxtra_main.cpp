// qrmxtra: one feature for the caller on a channel, started by the node
// with "qrmxtra <channel> <keyword>" and the caller's line as standard
// input and output. See aux/command_line.h for the keywords.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "aux/xtra.h"
#include "platform/console.h"
#include "platform/fd_line.h"
#include "platform/serial_port.h"

namespace {

using namespace quorim;

// The line on standard input and output. When it is the virtual modem's
// pty (the channel's COM<n>.ctl socket is there), carrier and DTR go
// through the modem's control socket as in the node, so a dropped call is
// seen at once.
std::unique_ptr<Line> OpenHandedLine(const ChannelContext& ctx) {
  const int flags = fcntl(0, F_GETFL);
  if (ctx.comPort > 0 && isatty(0) && flags >= 0 && (flags & O_ACCMODE) == O_RDWR) {
    const std::string ctl = ComControlPath(ctx.mainDir.empty() ? "." : ctx.mainDir, ctx.comPort);
    struct stat st {};
    if (lstat(ctl.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      const int sock = ConnectUnixSocket(ctl);
      const int fd = sock >= 0 ? fcntl(0, F_DUPFD_CLOEXEC, 3) : -1;
      if (fd >= 0) return std::make_unique<VmodemLine>(fd, sock, "COM" + std::to_string(ctx.comPort));
      if (sock >= 0) close(sock);
    }
  }
  return FdLine::Stdio();
}

}  // namespace

int main(int argc, char** argv) {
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
  in.openLine = OpenHandedLine;
  return aux::RunXtra(in).exitCode;
}
