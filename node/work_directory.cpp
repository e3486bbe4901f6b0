/*
 * Names, creates and empties a channel's work directory, returning failures as an IoStatus.
 * Emptying goes through one open directory descriptor, so the type check and the unlink of each
 * entry act on the directory first opened, even if its path is renamed meanwhile.
 */
#include "node/work_directory.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace quorim::node {

std::string WorkDirectoryPath(const std::string& tempDir, int channel) {
  return tempDir + "N" + std::to_string(channel);
}

IoStatus MakeWorkDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return IoStatus::Fail(ec.value(), "mkdir", path);
  return IoStatus::Ok();
}

IoStatus EmptyWorkDirectory(const std::string& path, int* removed) {
  if (removed) *removed = 0;
  // O_NOFOLLOW makes the open fail when path itself is a symbolic link.
  int dfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dfd < 0) return errno == ENOENT ? IoStatus::Ok() : IoStatus::Fail(errno, "open", path);
  // On success the stream owns dfd and closedir closes it; only a failed fdopendir leaves it to be
  // closed here.
  DIR* dir = fdopendir(dfd);
  if (!dir) {
    int e = errno;
    close(dfd);
    return IoStatus::Fail(e, "opendir", path);
  }
  IoStatus result = IoStatus::Ok();
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    if (unlinkat(dfd, name.c_str(), 0) == 0) {
      if (removed) ++*removed;
    } else if (result.ok()) {
      // The first failure is the one returned; the loop still tries the remaining entries.
      result = IoStatus::Fail(errno, "unlink", path + "/" + name);
    }
  }
  closedir(dir);
  return result;
}

}  // namespace quorim::node
