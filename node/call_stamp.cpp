/*
 * Ties a call's identifier to its user in a small text file for each channel, and judges from it
 * whether a line still carries that call. FormatCallStamp and ParseCallStamp must keep the same
 * order of four lines. SameCallOnLine does no file reading; it takes a stamp already read.
 */
#include "node/call_stamp.h"

#include <cstdint>
#include <vector>

#include "common/base/file_util.h"
#include "platform/paths.h"

namespace quorim::node {

std::string CallStampPath(const std::string& controlDir, int channel) {
  return JoinPath(controlDir, "CALL" + std::to_string(channel) + ".ID");
}

std::string FormatCallStamp(const CallStamp& s) {
  return s.callId + "\n" + std::to_string(s.userNumber) + "\n" + s.handle + "\n" +
         std::to_string(s.lastSeenMinute) + "\n";
}

std::optional<CallStamp> ParseCallStamp(std::string_view bytes) {
  std::vector<std::string> lines;
  // A fifth line or a missing final newline does no harm; only the first four lines are used.
  while (!bytes.empty() && lines.size() < 5) {
    const size_t nl = bytes.find('\n');
    std::string line(bytes.substr(0, nl));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  if (lines.size() < 4) return std::nullopt;
  auto number = [](const std::string& t, int64_t lo, int64_t hi) -> std::optional<int64_t> {
    // Nine digits at most keep std::stoll within range, so it cannot throw.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const int64_t v = std::stoll(t);
    if (v < lo || v > hi) return std::nullopt;
    return v;
  };
  CallStamp s;
  s.callId = lines[0];
  const auto user = number(lines[1], 1, INT32_MAX);
  const auto minute = number(lines[3], 0, 1439);
  if (!user || !minute) return std::nullopt;
  s.userNumber = static_cast<int32_t>(*user);
  s.handle = lines[2];
  s.lastSeenMinute = static_cast<int>(*minute);
  return s;
}

IoStatus WriteCallStamp(const std::string& path, const CallStamp& stamp) {
  return RewriteFile(ResolvePath(path), FormatCallStamp(stamp));
}

std::optional<CallStamp> ReadCallStamp(const std::string& path) {
  std::string bytes;
  if (!ReadFile(ResolvePath(path), bytes)) return std::nullopt;
  return ParseCallStamp(bytes);
}

bool SameCallOnLine(const ChannelStatus& status, const std::optional<CallStamp>& stamp, Line* line) {
  if (status.userNumber <= 0) return false;
  // Decided before the line is looked at, so a null line is fine at speed 0.
  if (status.speed == 0) return true;
  if (!line || !line->Carrier()) return false;
  // A stamp for user 5 while the status says user 7 counts as an empty identifier, the same as no
  // stamp.
  const std::string stamped =
      stamp && stamp->userNumber == status.userNumber ? stamp->callId : std::string();
  return line->CallId() == stamped;
}

}  // namespace quorim::node
