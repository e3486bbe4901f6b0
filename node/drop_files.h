// The drop files a door reads to learn about its caller: CHAIN.TXT,
// DORINFO<n>.DEF, DOOR.SYS and DOORFILE.SR in their public formats (CR LF
// lines), and the resume point the node stores before a door runs, so that
// a node started again while the door runs takes the session up after it.
#pragma once

#include <string>
#include <vector>

#include "common/context/channel_context.h"
#include "node/caller_session.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace quorim::node {

struct DropFile {
  std::string name;  // file name
  std::string text;  // whole contents, CR LF lines
};

// The COM port number doors are told: the channel's port, less 64 above 64.
int DoorPortNumber(const ChannelContext& ctx);

// The drop files of the caller in ctx at now, in the order CHAIN.TXT,
// DORINFO<n>.DEF (n = the channel, 1 for channels above 9), DOOR.SYS,
// DOORFILE.SR. DOOR.SYS carries a placeholder for the password, never the
// password. Reads only ctx (time left as it stands).
std::vector<DropFile> BuildDropFiles(const ChannelContext& ctx, const LocalTime& now);

// The password line of DOOR.SYS.
inline constexpr char kDropFilePasswordPlaceholder[] = "NOTSHOWN";

struct DropFileOptions {
  // Also write copies into the main directory, which every channel shares
  // (the door's command line asked for them). There DORINFO<ch>.DEF
  // carries the channel's own number on every channel.
  bool mainDirectoryCopies = false;
};

// Brings the time left up to date, writes the drop files (mode 0600) into
// the channel's work directory and, when asked, into the main directory;
// then stores the resume point (resumeName, resumeKind, logonMinute,
// timeAdjustment, minutesToEvent) in the own control.dat record. Every
// failure is logged; the first one is returned, after the rest was tried.
IoStatus WriteDropFiles(CallerSession& s, const DropFileOptions& opt = {});

// Deletes the drop files in the main directory: CHAIN.TXT, DOOR.SYS,
// DOORFILE.SR and every DORINFO<n>.DEF (also those a node killed during a
// door left). Only for the holder of the main directory's drop-file lock.
void RemoveMainDirectoryDropFiles(const ChannelContext& ctx);

}  // namespace quorim::node
