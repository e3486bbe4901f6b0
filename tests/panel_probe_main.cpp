// A stand-in for the wait for callers in the control panel's terminal test:
// the node started on a channel as qrm starts it (its line open, nobody
// on), the panel drawn and refreshed every 10 seconds, its help pages on
// PgUp and PgDn, and each other key handed to the node's panel keys. A
// local login goes on to the login's first question; a shutdown exits.
#include <cstdlib>
#include <memory>
#include <string>

#include "node/channel_marks.h"
#include "node/node.h"
#include "node/session_controller.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys.h"

using namespace quorim;
using namespace quorim::node;

int main(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) cmd += (i > 1 ? " " : "") + std::string(argv[i]);
  const char* home = std::getenv("QRM_HOME");
  const char* dsz = std::getenv("DSZLOG");
  std::unique_ptr<Console> console = OpenConsole();
  StartInput in;
  in.commandLine = cmd;
  in.home = home ? home : "";
  in.dszlog = dsz ? dsz : "";
  in.consoleLine = [&](std::string_view s) {
    console->Write(s);
    console->Write("\r\n");
  };
  NodeProcess p;
  p.console = console.get();
  if (!StartNode(in, p)) return 1;
  SessionController controller(p, NodeSessionSeams(p));
  CallerSession& s = controller.session();
  const WaitSeams seams = NodeWaitSeams(p);
  // As the wait's initialisation leaves the channel: on the modem, waiting.
  p.ctx.localMode = 0;
  if (!SetChannelActivity(p.control, p.ctx.channel, "Waiting...")) return 1;
  int help = 6;
  auto draw = [&](int mode) { seams.drawPanel(s, mode); };
  draw(0);
  int64_t refreshed = Clock().MonotonicMs();
  while (console->Interactive()) {
    const int key = console->ReadKey(1000);
    if (Clock().MonotonicMs() - refreshed >= 10000) {
      draw(1);
      refreshed = Clock().MonotonicMs();
    }
    if (key == kNoKey) continue;
    if (key == key::kPgDn || key == key::kPgUp) {
      help = key == key::kPgDn ? (help >= 6 ? 2 : help + 1) : (help <= 2 ? 6 : help - 1);
      draw(help);
      continue;
    }
    switch (seams.panelKey(s, key)) {
      case WaitStep::kGoOn:
        break;
      case WaitStep::kStartOver:
      case WaitStep::kInitialise:
        p.ctx.localMode = 0;
        help = 6;
        draw(0);
        break;
      case WaitStep::kShutdown:
        console->Write("\x1b[0m\x1b[2J\x1b[HShut down\r\n");
        return 0;
      case WaitStep::kLocalLogin:
      case WaitStep::kFastLocalLogin:
        console->Write("\x1b[0m\x1b[2J\x1b[HLocal login\r\n");
        controller.LoginCaller();
        return 0;
    }
  }
  return 0;
}
