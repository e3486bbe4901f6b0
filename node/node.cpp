#include "node/node.h"

#include <memory>

#include "node/channel_marks.h"
#include "node/node_startup.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace quorim::node {

int RunNode(const std::string& commandLine, const std::string& home, const std::string& dszlog) {
  std::unique_ptr<Console> console = OpenConsole();
  StartInput in;
  in.commandLine = commandLine;
  in.home = home;
  in.dszlog = dszlog;
  in.consoleLine = [&](std::string_view s) {
    console->Write(s);
    console->Write("\r\n");
  };
  NodeStart start;
  if (!StartNode(in, start)) return 1;

  // The call loop: until the waiting, login and menu layers are wired in, a
  // pass marks the channel waiting and ends, as a call on channel 0 does.
  const LocalTime now = Clock().NowLocal();
  MarkChannelWaiting(start.control, start.command.channel, 0, now.hour * 60 + now.minute);
  in.consoleLine("Exiting...");
  return 0;
}

}  // namespace quorim::node
