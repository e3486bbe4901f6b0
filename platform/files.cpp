#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quorim {

namespace {
FileOps g_real_ops;
std::atomic<FileOps*> g_ops{nullptr};
}  // namespace

ssize_t FileOps::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileOps::Fsync(int fd) { return ::fsync(fd); }
int FileOps::Rename(const char* from, const char* to) { return ::rename(from, to); }

FileOps& Ops() {
  FileOps* o = g_ops.load();
  return o ? *o : g_real_ops;
}

void SetFileOpsForTest(FileOps* ops) { g_ops.store(ops); }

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
    n = Ops().Write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return IoStatus::Fail(errno, "append to", path);
  if (static_cast<size_t>(n) != data.size()) return IoStatus::Fail(ENOSPC, "append to", path);
  return IoStatus::Ok();
}

}  // namespace quorim

namespace quorim {

IoStatus OpenForAppend(const std::string& path, File& out) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return IoStatus::Fail(errno, "open for appending", path);
  out = File(fd);
  return IoStatus::Ok();
}

IoStatus ReadFile(const std::string& path, std::string& out) {
  out.clear();
  File f;
  if (IoStatus s = OpenShared(path, Access::kRead, Create::kNo, f); !s) return s;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::Fail(errno, "read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return IoStatus::Ok();
}

namespace {

// Writes all of data through the seam.
IoStatus WriteAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = Ops().Write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::Fail(errno, "write", path);
    }
    if (n == 0) return IoStatus::Fail(ENOSPC, "write", path);
    done += static_cast<size_t>(n);
  }
  return IoStatus::Ok();
}

// Creates a fresh temporary file beside path: ".<name>.<random>", mode
// 0644 less the umask. Sets tmp to its path.
IoStatus CreateTemporary(const std::string& dir, const std::string& name, const std::string& path,
                         File& out, std::string& tmp) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int tries = 0; tries < 100; ++tries) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%x%x%04x", static_cast<unsigned>(::getpid()),
                  counter++, rd() & 0xFFFF);
    tmp = (dir == "/" ? "" : dir) + "/." + name + suffix;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      out = File(fd);
      return IoStatus::Ok();
    }
    if (errno != EEXIST) return IoStatus::Fail(errno, "make a temporary file for", path);
  }
  return IoStatus::Fail(EEXIST, "make a temporary file for", path);
}

}  // namespace

IoStatus RewriteFile(const std::string& path, std::string_view data, int mode) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return IoStatus::Fail(EISDIR, "rewrite", path);
  File f;
  std::string tmp;
  if (IoStatus s = CreateTemporary(dir, name, path, f, tmp); !s) return s;
  int fd = f.fd();
  auto fail = [&](IoStatus s) {
    f.Close();
    ::unlink(tmp.c_str());
    return s;
  };
  struct stat st;
  if (mode >= 0) {
    if (::fchmod(fd, static_cast<mode_t>(mode) & 07777) != 0) {
      return fail(IoStatus::Fail(errno, "set the mode of", tmp));
    }
  } else if (::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) {
    return fail(IoStatus::Fail(errno, "set the mode of", tmp));
  }
  if (IoStatus s = WriteAll(fd, data, tmp); !s) return fail(s);
  if (Ops().Fsync(fd) != 0) return fail(IoStatus::Fail(errno, "flush", tmp));
  if (Ops().Rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(IoStatus::Fail(errno, "rename the new file over", path));
  }
  f.Close();
  // Make the rename itself durable; a failure here loses nothing.
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return IoStatus::Ok();
}

IoStatus FreeDiskBytes(const std::string& path, int64_t& free_bytes) {
  free_bytes = 0;
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return IoStatus::Fail(errno, "free space of", path);
  unsigned __int128 bytes = static_cast<unsigned __int128>(v.f_bavail) * v.f_frsize;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  free_bytes = static_cast<int64_t>(bytes > kMax ? kMax : bytes);
  return IoStatus::Ok();
}

std::vector<std::string> SplitLines(std::string_view text) {
  size_t eof = text.find('\x1a');
  if (eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t lf = text.find('\n', i);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    size_t stop = end > i && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text.substr(i, stop - i));
    i = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return lines;
}

IoStatus ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  std::string text;
  IoStatus s = ReadFile(path, text);
  lines = s ? SplitLines(text) : std::vector<std::string>();
  return s;
}

IoStatus TextLineReader::Open(const std::string& path) {
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  path_ = path;
  status_ = OpenShared(path, Access::kRead, Create::kNo, file_);
  if (!status_) eof_ = true;
  return status_;
}

bool TextLineReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[65536];
  ssize_t n;
  do {
    n = ::read(file_.fd(), chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    status_ = IoStatus::Fail(errno, "read", path_);
    eof_ = true;
    return false;
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  std::string_view got(chunk, static_cast<size_t>(n));
  size_t z = got.find('\x1a');
  if (z != std::string_view::npos) {
    got = got.substr(0, z);
    eof_ = true;
  }
  buf_.append(got);
  return true;
}

bool TextLineReader::Next(std::string& line) {
  if (!file_.is_open()) return false;
  size_t scanned = pos_;
  for (;;) {
    size_t lf = buf_.find('\n', scanned);
    if (lf != std::string::npos) {
      size_t stop = lf > pos_ && buf_[lf - 1] == '\r' ? lf - 1 : lf;
      line.assign(buf_, pos_, stop - pos_);
      pos_ = lf + 1;
      return true;
    }
    scanned = buf_.size() - pos_;  // offset from pos_, which Fill resets to 0
    if (!Fill()) {
      if (pos_ >= buf_.size()) return false;
      size_t end = buf_.size();
      size_t stop = end > pos_ && buf_[end - 1] == '\r' ? end - 1 : end;
      line.assign(buf_, pos_, stop - pos_);
      pos_ = end;
      return true;
    }
  }
}

}  // namespace quorim
