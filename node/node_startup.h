// Node start-up: the banner, the shared configuration (syspaths.cfg,
// MAIN.CFG, COLOR.CFG, NETWORKS.LST, the channel's channelx.cfg record), the
// default prompt file, the DSZLOG check, the work directory, the command
// line, the serial port and the channel's control.dat record.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/terminal/caller_output.h"
#include "common/context/channel_context.h"
#include "common/records/channel_status.h"
#include "common/terminal/key_input.h"
#include "common/services/locks.h"
#include "common/services/modem.h"
#include "common/records/password_store.h"
#include "node/call_stamp.h"
#include "node/node_command_line.h"
#include "platform/console.h"
#include "platform/record_file.h"

namespace quorim::node {

inline constexpr char kVersionText[] = "2.00 ";

// Runs f(serial) with the caller's line lent to the modem layer's port
// state (serial.line, which the modem procedures work on) and puts it back
// into line afterwards, also when f throws.
template <typename F>
auto WithLineLent(SerialChannel& serial, std::unique_ptr<Line>& line, F&& f) {
  std::swap(serial.line, line);
  struct Back {
    SerialChannel& serial;
    std::unique_ptr<Line>& line;
    ~Back() { std::swap(serial.line, line); }
  } back{serial, line};
  return f(serial);
}

// Everything one node process has for its whole life. The caller's line
// lives in ctx.serialHandle; serial keeps the port's other state (its
// configuration, the console for its messages).
struct NodeProcess {
  ChannelContext ctx;
  Console* console = nullptr;       // not owned; may be null
  std::unique_ptr<CallerOutput> out;
  std::unique_ptr<KeyInput> keys;
  std::unique_ptr<SharedLocks> locks;
  std::unique_ptr<PasswordStore> passwords;
  SerialChannel serial;
  NodeCommandLine command;
  rec::RecordFile control;          // control.dat, open read/write
  ChannelStatus status;             // the channel's record as found
  // The record still names a caller: resume while the line carries the
  // same call, else the old session is finished and a new caller served.
  bool resume = false;
  bool staleSession = false;
  std::optional<CallStamp> stamp;   // CALL<ch>.ID as found
  // The last node on the channel ended inside a chained program (a door).
  bool endedInChain = false;
  // Test seams: where the caller's line comes from for a modem channel
  // (empty: the COM port of the channel's record), and the output's files.
  std::function<std::unique_ptr<Line>()> openLine;
  TextFiles* textFiles = nullptr;
  PasswordHashCost passwordCost = PasswordHashCost::Interactive();
};

struct StartInput {
  std::string commandLine;  // the program's arguments joined by blanks
  std::string home;         // main directory ("" = current)
  std::string dszlog;       // the DSZLOG environment value
  // The last node on the channel was killed (its starter saw it die by a
  // signal): a session it left is taken up only when it died inside a
  // chained program, else it is finished and its call hung up.
  bool lastNodeKilled = false;
  // One console line (no line end). Beeps come as "\a".
  std::function<void(std::string_view)> consoleLine;
};

// "Channel <n> COM<p> (<address hex>,<irq hex>) " for a modem channel,
// "Channel <n> Local" for a local one.
std::string ChannelConsoleLine(int channel, const ChannelConfig& config, bool local);

// Runs the start-up steps in order and leaves p ready for the call loop
// (output and key input on the context, the shared locks, the password
// store, CHAIN<ch>.CMD holding "REM"); false after a fatal error, whose
// lines went to consoleLine.
bool StartNode(const StartInput& in, NodeProcess& p);

// The channel's chain-command file in the main directory.
std::string ChainCommandPath(const ChannelContext& ctx);

}  // namespace quorim::node
