// The channel message queues: IN<ch>.QUE in the control directory holds
// lines for the caller on channel ch, appended by other channels and shown
// and emptied by the receiver. A line beginning "@@" is a command:
// "@@KILL" disconnects the receiving caller, other "@@" lines are ignored.
// Every change happens under ChannelMessageLock; each line is appended
// with one write() on an O_APPEND descriptor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/services/locks.h"

namespace quorim {

// "IN<ch>.QUE", the channel without blanks.
std::string ChannelQueueName(int channel);

// A line is added only while the file's size plus the text's length is
// below this.
inline constexpr int64_t kChannelQueueLimit = 2000;

enum class QueueSend {
  kSent,
  kIgnored,   // empty text
  kFull,      // the queue would reach the limit: dropped
  kRefused,   // caller text beginning "@@" (only SendChannelKill sends commands)
  kNoLock,    // ChannelMessageLock could not be taken
  kError,     // the queue file could not be written
};

// Appends text (CR and LF removed, so one text is one line) as a line to
// channel's queue. Text that begins with "@@" is refused: no caller text
// can become a command.
QueueSend SendChannelMessage(SharedLocks& locks, const std::string& control_dir, int channel,
                             std::string_view text);

// Sends "@@KILL": the caller on channel is disconnected at its next look
// at the queue. The size limit does not apply.
QueueSend SendChannelKill(SharedLocks& locks, const std::string& control_dir, int channel);

// What a queue held: the lines to show, in order, up to a "@@KILL" (lines
// after it are never shown), and whether it asked for a disconnect.
struct ChannelMessages {
  std::vector<std::string> lines;
  bool kill = false;
};

// Reads queue bytes: CR LF, LF or CR line ends, a missing last line end.
ChannelMessages ParseChannelQueue(std::string_view bytes);

// Reads and deletes the own queue under ChannelMessageLock, releasing the
// lock before returning, so the caller prints (and may page-pause) without
// holding it. False (queue left as it was, out empty) when the lock could
// not be taken or the file not read; an absent or empty queue is true with
// nothing in out.
bool TakeChannelMessages(SharedLocks& locks, const std::string& control_dir, int channel,
                         ChannelMessages& out);

}  // namespace quorim
