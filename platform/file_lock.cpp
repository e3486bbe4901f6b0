/*
 * Opens the file read-write, locks it from byte 0 to the end with fcntl, and only then moves the
 * descriptor into file_, so a failed attempt leaves whatever file_ held before.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>

namespace quorim {

IoStatus WholeFileLock::LockDescriptor(int fd, const std::string& path) {
  // The braces also zero l_pid, which Linux requires for this kind of lock; fcntl gives EINVAL
  // otherwise.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however the file grows
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) return IoStatus::Fail(errno, "lock", path);
  }
  return IoStatus::Ok();
}

IoStatus WholeFileLock::Acquire(const std::string& path) {
  File f;
  if (IoStatus s = OpenShared(path, Access::kReadWrite, Create::kIfMissing, f); !s) return s;
  if (IoStatus s = LockDescriptor(f.fd(), path); !s) return s;
  file_ = std::move(f);
  return IoStatus::Ok();
}

IoStatus WholeFileLock::TryAcquire(const std::string& path) {
  File f;
  if (IoStatus s = OpenShared(path, Access::kReadWrite, Create::kIfMissing, f); !s) return s;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  // F_OFD_SETLK does not wait, so a conflict returns at once and only EINTR is retried.
  while (fcntl(f.fd(), F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return IoStatus::Fail(errno, "lock", path);
  }
  file_ = std::move(f);
  return IoStatus::Ok();
}

}  // namespace quorim
