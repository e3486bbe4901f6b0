#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorim {

IoStatus IoStatus::Fail(int error, std::string_view what, std::string_view path) {
  IoStatus s;
  s.error = error != 0 ? error : EIO;
  s.message = std::string(what) + " " + std::string(path) + ": " + std::strerror(s.error);
  return s;
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.Release();
  }
  return *this;
}

int File::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

IoStatus OpenShared(const std::string& path, Access mode, Create create, File& out) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  if (create == Create::kIfMissing) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return IoStatus::Fail(errno, "open", path);
  out = File(fd);
  return IoStatus::Ok();
}

IoStatus WriteAt(int fd, int64_t offset, std::span<const uint8_t> data, std::string_view path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                         static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::Fail(errno, "write", path);
    }
    if (n == 0) return IoStatus::Fail(ENOSPC, "write", path);
    done += static_cast<size_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus ReadAt(int fd, int64_t offset, std::span<uint8_t> data, size_t& got,
                std::string_view path) {
  got = 0;
  while (got < data.size()) {
    ssize_t n = ::pread(fd, data.data() + got, data.size() - got,
                        static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::Fail(errno, "read", path);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus AppendOnce(int fd, std::span<const uint8_t> data, std::string_view path) {
  if (data.empty()) return IoStatus::Ok();
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return IoStatus::Fail(errno, "append to", path);
  if (static_cast<size_t>(n) != data.size()) return IoStatus::Fail(ENOSPC, "append to", path);
  return IoStatus::Ok();
}

}  // namespace quorim
