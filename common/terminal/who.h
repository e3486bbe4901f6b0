// What channels show of each other: the activity text of the own status
// record, the who-is-online list, and the own channel's message queue put
// in front of the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/terminal/caller_output.h"
#include "common/records/channel_status.h"
#include "common/services/locks.h"
#include "platform/files.h"

namespace quorim {

// Stores text (cut or padded to 24) as the activity of channel's record in
// control.dat (made or grown to channels + 1 records first); the rest of
// the record stays as it is.
IoStatus SetChannelActivity(const std::string& control_dir, int channels, int channel,
                            std::string_view text);

// One line of the who-is-online list for channel's record (colour codes
// are byte 3 + code; the output drops them for plain-text callers):
// bright red channel right-aligned in 4, " ", bright blue user number
// right-aligned in 6, " ", bright white name in 32, " ", bright yellow
// activity in 24, bright green " Local" (speed 0) or the speed with its
// sign blank, bright magenta " *" when the channel holds a lock bit.
// A record whose room is -1 shows as vacant: user 0, no name,
// "Waiting...", no lock. Name and activity lose control characters.
std::string WhoIsOnlineLine(int channel, const ChannelStatus& status);

// Lists the channels in use (speed 0 or more) of control.dat: a screen
// clear for colour callers (emulation 2 and above), prompt 222, one line
// each. False when control.dat cannot be read.
bool ShowWhoIsOnline(CallerOutput& out, const std::string& control_dir, int channels);

// Shows the own queue to the caller: the queue is read and deleted under
// ChannelMessageLock, which is given back before anything is printed (a
// page pause never holds it). Each line is printed; before the first of
// them a line end when first is not 0 (first then becomes 0); after them
// the last prompt again. "@@KILL": prompt 405, 4 s (Clock()), hang_up,
// and true is returned (lines after it are never shown).
bool ShowChannelMessages(CallerOutput& out, SharedLocks& locks, const std::string& control_dir,
                         int channel, int& first, const std::function<void()>& hang_up);

}  // namespace quorim
