/*
 * Opens, locks, reads and replaces shared files, and splits text into lines. Directory and name
 * are joined as plain text, so a directory must already end in a slash, which WithSlash adds to
 * nonempty text. Failures come back as an IoStatus, except in the growth lock, whose constructor
 * has no result to return.
 */
#include "common/shared_file.h"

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

std::string SharedFilePath(const std::string& dir, std::string_view name) {
  return ResolvePath(dir + std::string(name));
}

IoStatus OpenSharedRecords(const std::string& dir, std::string_view name, size_t recordSize,
                           rec::RecordFile& out, Access access, Create create) {
  return out.Open(SharedFilePath(dir, name), recordSize, access, create);
}

FileGrowthLock::FileGrowthLock(const std::string& path) {
  if (OpenShared(path, Access::kRead, Create::kNo, file_)) {
    // A signal can interrupt the wait for the lock, so EINTR tries again.
    while (flock(file_.fd(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

FileGrowthLock::~FileGrowthLock() {
  if (file_.is_open()) flock(file_.fd(), LOCK_UN);
}

IoStatus ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  File f;
  IoStatus s = OpenShared(path, Access::kRead, Create::kNo, f);
  if (!s) return s;
  char buf[8192];
  for (;;) {
    ssize_t n = read(f.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoStatus::Fail(errno, "read", path);
    if (n == 0) return IoStatus::Ok();
    out.append(buf, static_cast<size_t>(n));
  }
}

IoStatus ReplaceFile(const std::string& path, std::string_view data, mode_t mode) {
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  // The process id in the name keeps two processes from writing the same temporary file.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return IoStatus::Fail(errno, "create", tmp);
  File f(fd);
  // open reduces the mode by the umask; fchmod sets exactly the bits asked for.
  if (fchmod(fd, mode) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return IoStatus::Fail(e, "set the mode of", tmp);
  }
  IoStatus s = WriteAt(fd, 0, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, tmp);
  // Synced before the rename, so the new name is not put in place ahead of its data.
  if (s && fsync(fd) != 0) s = IoStatus::Fail(errno, "sync", tmp);
  f.Close();
  if (s && rename(tmp.c_str(), path.c_str()) != 0) s = IoStatus::Fail(errno, "rename over", path);
  if (!s) unlink(tmp.c_str());
  return s;
}

// The views point into the caller's bytes and last only as long as those do. "a\r\nb\n" gives "a"
// and "b", with no empty line after the final newline.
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
