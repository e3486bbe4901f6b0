/*
 * Finds and opens shared files by directory and name, guards file growth with a lock, and holds
 * small helpers for text lines and directory texts.
 */
#include "common/records/shared_file.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace quorim {

// The two texts are simply joined, so dir must be empty or end with "/".
std::string SharedFilePath(const std::string& dir, std::string_view name) {
  return ResolvePath(dir + std::string(name));
}

IoStatus OpenSharedRecords(const std::string& dir, std::string_view name, size_t recordSize,
                           rec::RecordFile& out, Access access, Create create) {
  return out.Open(SharedFilePath(dir, name), recordSize, access, create);
}

FileGrowthLock::FileGrowthLock(const std::string& path) {
  if (OpenShared(path, Access::kRead, Create::kNo, file_)) {
    // A signal can interrupt the wait with EINTR; the call is then repeated, while any other error
    // ends the loop.
    while (flock(file_.fd(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

FileGrowthLock::~FileGrowthLock() {
  if (file_.is_open()) flock(file_.fd(), LOCK_UN);
}

// The lines are views into bytes, which must outlive them. "A\r\n\nB" gives "A", "" and "B": empty
// lines in the middle are kept.
std::vector<std::string_view> TextLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  return lines;
}

std::string WithSlash(std::string_view dir) {
  std::string s(dir);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace quorim
