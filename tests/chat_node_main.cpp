// A caller's session reduced to one question, for the chat test while the
// node's login is missing: the installation in the current directory (or
// QRM_HOME), the caller on COM<channel> (answered already), the sysop's
// console this terminal. Asks the login's name question (prompt 2) again
// and again, shows each answer, and ends when the carrier goes.
//   quorim_chat_node <channel> <speed>
#include <cstdlib>
#include <string>

#include "common/caller_output.h"
#include "common/channel_context.h"
#include "common/key_input.h"
#include "common/line_input.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"

int main(int argc, char** argv) {
  using namespace quorim;
  if (argc != 3) return 2;
  int channel = std::atoi(argv[1]);
  ChannelContext ctx;
  const char* home = std::getenv("QRM_HOME");
  ctx.mainDir = std::string(home != nullptr && *home ? home : ".") + "/";
  if (!LoadStartupConfiguration(ctx, channel, true)) return 1;
  std::unique_ptr<Console> console = OpenConsole();
  std::string error;
  ctx.serialHandle = OpenComPort(ctx.mainDir, channel, {}, &error);
  if (!ctx.serialHandle) {
    console->Write("Error Opening Serial Port " + error + "\r\n");
    return 1;
  }
  ctx.channel = channel;
  ctx.connectSpeed = std::atoi(argv[2]);
  ctx.emulation = kEmulationAnsi;
  LocalTime now = Clock().NowLocal();
  ctx.logonMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
  ctx.minutesAllowed = 3;  // the login's allowance
  ctx.currentUser.handle = "Guest";
  CallerOutput out(ctx, console.get());
  if (!out.LoadPromptFile("DEFAULT.STR")) {
    console->Write("DEFAULT.STR not found in " + ctx.textDir + "\r\n");
    return 1;
  }
  KeyInput keys(console.get(), out);
  while (keys.CheckCarrier()) {
    out.ShowPrompt(2);
    std::string mode = "Z";
    std::string name = InputLine(keys, mode, "");
    if (!keys.CheckCarrier()) break;
    out.PrintLine("You typed: " + name);
  }
  console->Write("Caller gone\r\n");
  return 0;
}
