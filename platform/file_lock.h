// An exclusive lock on a whole shared file, held for one read-modify-write
// cycle so two channels ending calls at once never lose an update. It is an
// open-file-description lock: the kernel frees it when the holder dies, and
// it excludes every other descriptor on the file, in this process or another.
#pragma once

#include <string>

#include "platform/files.h"

namespace quorim {

class WholeFileLock {
 public:
  WholeFileLock() = default;
  WholeFileLock(WholeFileLock&&) = default;
  WholeFileLock& operator=(WholeFileLock&&) = default;

  // Opens path (creating it when missing) and waits for the lock.
  IoStatus Acquire(const std::string& path);
  // As Acquire, but fails at once (errno EAGAIN or EACCES) while another
  // holder has the lock.
  IoStatus TryAcquire(const std::string& path);
  // Locks an open descriptor instead (the caller keeps it open while locked).
  static IoStatus LockDescriptor(int fd, const std::string& path);
  void Release() { file_.Close(); }
  bool held() const { return file_.is_open(); }
  // The locked descriptor (-1 when none): a child that inherits it holds
  // the lock with us, until the last of us has closed it.
  int fd() const { return file_.fd(); }

 private:
  File file_;
};

}  // namespace quorim
