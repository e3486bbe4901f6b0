/*
 * Ends a call at the caller's wish, directly or after a yes/no question. The farewell output goes
 * first, while the line is still up, and the way the call ends depends on who owns the line.
 */
#include "node/caller_logoff.h"

#include "common/base/numbers.h"
#include "common/terminal/twc_packet.h"
#include "node/twc_session.h"
#include "platform/clock.h"

namespace quorim::node {

void LogOffCaller(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  ctx.linesPerPage = 0;
  if (ctx.emulation >= kEmulationAnsiEnhanced) s.out.ClearScreen();
  s.out.ShowMenuFile("logoff");
  s.keys.UpdateTimeLeft();
  ctx.promptArgument = FormatInteger(ctx.minutesOn);
  s.out.ShowPrompt(281);
  if (ctx.emulation == kEmulationClient) {
    // The client is told it is being let go.
    Clock().SleepMs(2000);
    int type = kTwcDisconnect;
    std::string none;
    HandleTwcPacket(s, 1, type, none);
  }
  // EndCall ends the session but leaves the line up for its owner.
  if (s.alreadyConnected || ctx.localMode != 0) {
    s.keys.EndCall();
    return;
  }
  Clock().SleepMs(3000);
  s.keys.HangUp();
}

void ConfirmLogoff(CallerSession& s) {
  s.out.ShowPrompt(282);
  const std::string answer = s.keys.AskYesNoDefaultYes("");
  // Without carrier there is no real answer, and anything but "N" would start the logoff.
  if (!s.keys.CheckCarrier()) return;
  if (answer != "N") LogOffCaller(s);
}

}  // namespace quorim::node
