/*
 * Adds lines to a channel's queue file and takes the whole queue out again as messages. Both kinds
 * of send meet in Append, which checks the size and writes under ChannelMessageLock. The reader
 * reads and deletes under the same lock, so no line can slip in between and be lost, and it parses
 * after letting the lock go.
 */
#include "common/services/channel_queue.h"

#include <unistd.h>

#include <cerrno>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quorim {
namespace {

// The one spelling every sender, reader and deleter of a queue uses: the
// existing file in any case, else the name the format gives.
std::string QueuePath(const std::string& control_dir, int channel) {
  return ResolvePath(JoinPath(control_dir, ChannelQueueName(channel)));
}

// With limited set, 1989 bytes plus a text of 10 make 1999 and pass, while 1990 plus 10 reach 2000
// and give kFull. The line end is not counted.
QueueSend Append(SharedLocks& locks, const std::string& control_dir, int channel,
                 const std::string& text, bool limited) {
  SharedLockGuard guard(locks, ChannelMessageLock);
  if (!guard.ok()) return QueueSend::kNoLock;
  const std::string path = QueuePath(control_dir, channel);
  int64_t size = GetFileSize(path);
  if (size < 0) return QueueSend::kError;
  if (limited && size + static_cast<int64_t>(text.size()) >= kChannelQueueLimit) {
    return QueueSend::kFull;
  }
  return AppendToFile(path, text + "\r\n") ? QueueSend::kSent : QueueSend::kError;
}

}  // namespace

std::string ChannelQueueName(int channel) { return "IN" + FormatInteger(channel) + ".QUE"; }

QueueSend SendChannelMessage(SharedLocks& locks, const std::string& control_dir, int channel,
                             std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') line.push_back(c);
  }
  if (line.empty()) return QueueSend::kIgnored;
  // Tested after the line ends are gone, so "\r\n@@KILL" is refused too.
  if (line.compare(0, 2, "@@") == 0) return QueueSend::kRefused;
  return Append(locks, control_dir, channel, line, true);
}

QueueSend SendChannelKill(SharedLocks& locks, const std::string& control_dir, int channel) {
  return Append(locks, control_dir, channel, "@@KILL", false);
}

ChannelMessages ParseChannelQueue(std::string_view bytes) {
  ChannelMessages out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end;
    if (at < bytes.size()) {
      at += bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
    }
    if (line.substr(0, 2) == "@@") {
      // Only four characters are compared, so "@@KILLED" also disconnects.
      if (line.substr(2, 4) == "KILL") {
        out.kill = true;
        break;
      }
      continue;
    }
    out.lines.emplace_back(line);
  }
  return out;
}

bool TakeChannelMessages(SharedLocks& locks, const std::string& control_dir, int channel,
                         ChannelMessages& out) {
  out = {};
  // A look without the lock keeps the usual empty case cheap; a line added just afterwards waits
  // for the next call.
  if (GetFileSize(QueuePath(control_dir, channel)) <= 0) return true;
  std::string bytes;
  {
    SharedLockGuard guard(locks, ChannelMessageLock);
    if (!guard.ok()) return false;
    // Resolved again under the lock: the file read is the file deleted.
    const std::string path = QueuePath(control_dir, channel);
    // ENOENT means the queue vanished after the first look, which counts as nothing waiting.
    if (IoStatus s = ReadFile(path, bytes); !s) return s.error == ENOENT;
    unlink(path.c_str());
  }
  out = ParseChannelQueue(bytes);
  return true;
}

}  // namespace quorim
