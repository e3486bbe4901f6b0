// qrmxtra's frame: the start-up that takes the caller over from the
// channel's control.dat record, the dispatch by keyword, and the end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aux/command_line.h"
#include "aux/xtra_session.h"
#include "common/context/channel_context.h"
#include "common/terminal/caller_output.h"
#include "platform/console.h"
#include "platform/line.h"

namespace quorim::aux {

struct XtraInput {
  std::string commandLine;
  std::string home;          // the main directory ("" = the current one)
  Console* console = nullptr;
  // The caller's line of a channel >= 1 (the node hands it over as
  // standard input and output); ctx holds the channel's configuration.
  std::function<std::unique_ptr<Line>(const ChannelContext& ctx)> openLine;
  TextFiles* textFiles = nullptr;  // null: the real text directory
  // A feature run in place of the built-in ones (tests).
  std::function<void(XtraSession&, const XtraCommand&)> runFeature;
};

// What a run did, for the tests.
struct XtraResult {
  int exitCode = 0;
  bool tookOver = false;       // a caller was on the channel
  std::string promptTitle;     // the prompt file in use
  int timeLeft = 0;
};

// Takes the caller of record status over into ctx: line mode, user,
// settings, time fields and the language's prompt file.
void TakeOverCaller(ChannelContext& ctx, CallerOutput& out, const ChannelStatus& status);

XtraResult RunXtra(const XtraInput& in);

// The feature of cmd (the built-in ones).
void RunFeature(XtraSession& s, const XtraCommand& cmd);

}  // namespace quorim::aux
