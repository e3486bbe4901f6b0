// Counting an outgoing network session: the statistics and NETCALLS.LST.
#pragma once

#include <string_view>

#include "common/services/logs.h"
#include "platform/files.h"

namespace quorim {

// Adds 1 to both network-session counters and 2 to both active-minute
// counters of STATTLBO.DAT in place.data_dir, then appends the caller-list
// line of kind "N" with the new network-session total, the system name and
// its address (no speed). A failed statistics update is returned and no
// line is written.
IoStatus RecordOutgoingCall(const LogPlace& place, std::string_view system_name,
                            std::string_view address);

}  // namespace quorim
