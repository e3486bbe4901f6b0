// The transfer program's frame: set-up from the channel's status record and
// the caller's user record, the dispatch to an engine, the end. The result
// log is the report; the exit status only tells a run (0) from a usage
// error or a transfer that could not start (1). Why a transfer could not
// start, or why it ended early, goes to the console and the system log.
#pragma once

#include <functional>
#include <string>

#include "platform/line.h"
#include "xfer/command_line.h"
#include "xfer/engine.h"

namespace quorim::xfer {

struct TxyContext {
  Line* line = nullptr;
  StatusView* status = nullptr;   // the window, or a StatusView that shows nothing
  std::string dszlog;             // $DSZLOG; empty: no result lines
  std::string debug_log;          // copies of the result lines ("debug.txy" here)
  std::string control_dir;        // where control.dat is ("" current directory)
  std::string data_dir;           // where USERFILE.DAT is
  std::function<void(const std::string&)> message;  // "Unknown Command" and the like
  // The system log (bbs.log of the installation); null: none (/S).
  std::function<void(const std::string&)> system_log;
  // Engine factories (tests may swap them); null: the built-in engines.
  std::function<std::unique_ptr<Engine>()> zmodem;
  std::function<std::unique_ptr<Engine>()> xymodem;
};

// What set-up learnt about the channel.
struct ChannelSetup {
  bool run = true;        // false: the transfer cannot start (why says why)
  std::string why;
  int connect_speed = 0;  // bit/s; 1 when the record says 0 (a local caller)
  std::string user_line;  // "User=..." for the window, empty without a caller
  int logon_minute = -1;  // the caller's logon, minute of the day; -1 none
};

// Without /S: finds the installation from main_dir ("" the current
// directory): syspaths.cfg names the control and data directories, where
// control.dat and USERFILE.DAT are, and MAIN.CFG is loaded. A missing
// syspaths.cfg leaves both in main_dir. False with *why when the
// configuration is there and cannot be read.
bool LoadInstallation(const TxyCommand& cmd, const std::string& main_dir, TxyContext& ctx,
                      std::string* why);

// Reads the channel's record (and the caller's) as the switches say.
ChannelSetup SetUpChannel(const TxyCommand& cmd, const TxyContext& ctx);

// Runs one transfer. Returns the exit status.
int RunTxy(const TxyCommand& cmd, TxyContext& ctx, const ChannelSetup& setup);

}  // namespace quorim::xfer
