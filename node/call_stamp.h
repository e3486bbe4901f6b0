// The call a session belongs to: CALL<ch>.ID in the control directory. The
// node writes it when the caller's session starts and again at each input
// prompt (the last time the caller was seen), and deletes it when the call
// has been finished. A node started while its status record still names a
// caller takes that session up only while the line carries the same call;
// otherwise the old session is finished (charged up to the last prompt)
// and the new caller logs in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/records/channel_status.h"
#include "platform/files.h"
#include "platform/line.h"

namespace quorim::node {

struct CallStamp {
  std::string callId;        // the line's name for the call; "" = it names none
  int32_t userNumber = 0;
  std::string handle;
  int lastSeenMinute = 0;    // minute of the day of the caller's last prompt
};

std::string CallStampPath(const std::string& controlDir, int channel);

// Lines: the call id, the user number, the handle, the minute.
std::string FormatCallStamp(const CallStamp& stamp);
// nullopt for bytes that are not such a stamp.
std::optional<CallStamp> ParseCallStamp(std::string_view bytes);

IoStatus WriteCallStamp(const std::string& path, const CallStamp& stamp);
std::optional<CallStamp> ReadCallStamp(const std::string& path);

// Whether the session that status names (userNumber above 0) may be taken
// up. A local session (speed 0) may. A remote one needs the line with
// carrier, and the line's call id equal to the one stamped for that user
// (no stamp, or one of another user, stands for a call the line cannot
// name). A line that names no calls (a plain pty, a serial port) so
// resumes whenever carrier holds.
bool SameCallOnLine(const ChannelStatus& status, const std::optional<CallStamp>& stamp, Line* line);

}  // namespace quorim::node
