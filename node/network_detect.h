// What answers a call: the connect banner, then the network detection that
// tells FidoNet mailers (EMSI, YooHoo, TSYNC), the own network's links, the
// live and direct links and the graphical client from a person at a
// terminal, and hands the line to the program each one needs through the
// chain command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "node/caller_session.h"
#include "platform/line.h"

namespace quorim::node {

// How the detection ended.
enum class DetectOutcome {
  kLoginGoesOn,     // a person (or nothing recognised): the login goes on
  kTakenOver,       // a program had the line or was to have it: the call ends
  kClientLoggedIn,  // the graphical client logged in: ctx.userNumber is set
};

struct DetectSeams {
  // One graphical-client packet exchange after its SYN (byte 22); may set
  // ctx.userNumber. Empty: the detection ends and the login goes on.
  std::function<void(CallerSession&)> clientPacket;
  // Writes the channel's activity text. Empty: not written.
  std::function<void(const std::string&)> setActivity;
  // Runs a command through the chain command. Empty: RunChainCommand.
  std::function<int(CallerSession&, const std::string&)> runChain;
};

// How long WaitForModemByte waits for a byte.
inline constexpr int64_t kModemByteWaitMs = 7000;
// The passes of the detection loop that bytes other than ESC use up.
inline constexpr int kDetectionPasses = 100;

// The EMSI request (with its CRC), sent with a CR after it.
inline constexpr char kEmsiRequest[] = "**EMSI_REQA77E";

// The first non-zero byte the line receives within 7 seconds (one wait on
// the clock, NULs skipped), 0 when none came or carrier was lost.
int WaitForModemByte(Line& line);

// The banner a remote or local caller sees first: "Connected @ <speed> to
// <systemName> on line <ch>", the version line and the board's line.
void ShowConnectBanner(CallerSession& s);

// Runs the detection on the caller's line (ctx.serialHandle, which must be
// set). Sends the wake-up bytes 248 248 and, with detectFidoCallers, the
// EMSI request; then reads the first bytes: ESC ESC is a person; 22 the
// graphical client; "*", 174, 241 the FidoNet handshakes (with
// detectFidoCallers); 204 the live link (with liveLinkAllowed); 202 the
// direct-mail link (with directLink); 201 n the own network's link for
// network n; CR sends the EMSI request again; 7 seconds of silence or 100
// other bytes end it. A program is run through the chain command with the
// channel's activity set first; whether it ran or could not start, the
// call is then over (kTakenOver).
DetectOutcome DetectNetworkCaller(CallerSession& s, const DetectSeams& seams = {});

// The command line the detection runs for program with args on channel
// ("TFIDO", 1, "/HOST NETWORKID=4" -> "TFIDO 1 /HOST NETWORKID=4").
std::string NetworkCommand(const std::string& program, int channel, const std::string& args);

}  // namespace quorim::node
