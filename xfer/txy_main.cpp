// txy: one file transfer over one channel's line (standard input and
// output, or the port named with /P). See xfer/command_line.h.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/services/logs.h"
#include "platform/fd_line.h"
#include "platform/serial_port.h"
#include "xfer/command_line.h"
#include "xfer/status_window.h"
#include "xfer/txy.h"

// Prepares the line, the set-up and the console, then leaves the reporting of a bad command or a
// refused transfer to RunTxy. Only a port that cannot be opened ends the program earlier.
int main(int argc, char** argv) {
  using namespace quorim;
  using namespace quorim::xfer;
  std::vector<std::string> words(argv + 1, argv + argc);
  TxyCommand cmd = ParseTxyCommandLine(words);

  std::unique_ptr<Line> line;
  if (cmd.ok && !cmd.port.empty()) {
    std::string error;
    std::string port = cmd.port;
    // "COM2" and plain "2" both open port 2; a name such as "/dev/ttyS0", or a bare "COM", goes to
    // OpenTty.
    bool com = port.size() > 3 && (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0);
    bool digits = port.find_first_not_of("0123456789") == std::string::npos;
    if (com || digits) {
      line = OpenComPort("", std::atoi(port.c_str() + (com ? 3 : 0)), PortSettings{}, &error);
    } else {
      line = OpenTty(port, "", PortSettings{}, port, &error);
    }
    if (!line) {
      std::fprintf(stderr, "txy: %s\n", error.c_str());
      return 1;
    }
  } else {
    // Also taken for a bad command, so ctx.line is set even though RunTxy returns before using it.
    line = FdLine::Stdio();
  }

  StatusHeader header;
  header.command_line = cmd.text;
  header.trace = cmd.trace;
  TxyContext ctx;
  ctx.line = line.get();
  const char* dsz = std::getenv("DSZLOG");
  ctx.dszlog = dsz ? dsz : "";
  // Every result line is copied here whenever there is a result log.
  ctx.debug_log = "debug.txy";
  auto to_stderr = [](const std::string& m) { std::fprintf(stderr, "\n%s\n", m.c_str()); };
  ChannelSetup setup;
  if (cmd.ok) {
    // The node starts us in its main directory; so does everyone else.
    const char* home = std::getenv("QRM_HOME");
    std::string why;
    // A failure is stored rather than returned, so it reaches both the console and the system log.
    if (!LoadInstallation(cmd, home ? home : "", ctx, &why)) {
      setup.run = false;
      setup.why = why;
    }
    if (!cmd.stand_alone) {
      // Built after LoadInstallation, which fills data_dir, and captured by value because place
      // ends with this block.
      LogPlace place{ctx.data_dir, cmd.channel};
      ctx.system_log = [place](const std::string& m) { AppendSystemLog(place, m); };
    }
    // Skipped after a failed load, as the assignment would overwrite the reason.
    if (setup.run) setup = SetUpChannel(cmd, ctx);
  }
  header.user_line = setup.user_line;
  header.logon_minute = setup.logon_minute;

  std::unique_ptr<ConsoleStatus> console;
  // No window opens when nothing will run; messages then go to standard error.
  if (cmd.ok && setup.run)
    console = OpenConsoleStatus(header, line->HandoverFd(), line->HandoverOutputFd());
  ctx.status = console.get();
  ctx.message = [&](const std::string& m) {
    if (console) console->Message(m);
    else to_stderr(m);
  };
  int rc = RunTxy(cmd, ctx, setup);
  if (console && cmd.beep) console->Beep();
  return rc;
}
