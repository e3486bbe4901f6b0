#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quorim::rec {

namespace {
// Largest single filler append, rounded down to whole records.
constexpr int64_t kFillChunk = 1 << 16;
}  // namespace

IoStatus RecordFile::Open(const std::string& path, size_t record_size, Access mode,
                          Create create) {
  Close();
  if (record_size == 0) return IoStatus::Fail(EINVAL, "open (record size 0)", path);
  File f;
  if (IoStatus s = OpenShared(path, mode, create, f); !s) return s;
  File a;
  if (mode != Access::kRead) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return IoStatus::Fail(errno, "open for appending", path);
    a = File(fd);
    // The second open must reach the same file (not one renamed into place).
    struct stat s1, s2;
    if (::fstat(f.fd(), &s1) != 0 || ::fstat(a.fd(), &s2) != 0 || s1.st_dev != s2.st_dev ||
        s1.st_ino != s2.st_ino) {
      return IoStatus::Fail(ESTALE, "open (file replaced while opening)", path);
    }
  }
  file_ = std::move(f);
  append_ = std::move(a);
  path_ = path;
  size_ = record_size;
  mode_ = mode;
  return IoStatus::Ok();
}

void RecordFile::Close() {
  file_.Close();
  append_.Close();
  path_.clear();
  size_ = 0;
}

IoStatus RecordFile::CurrentSize(int64_t& size) const {
  struct stat st;
  if (::fstat(file_.fd(), &st) != 0) return IoStatus::Fail(errno, "stat", path_);
  size = static_cast<int64_t>(st.st_size);
  return IoStatus::Ok();
}

int64_t RecordFile::Count() const {
  if (!is_open()) return 0;
  int64_t size = 0;
  if (!CurrentSize(size)) return 0;
  int64_t rs = static_cast<int64_t>(size_);
  return (size + rs - 1) / rs;
}

IoStatus RecordFile::CheckSize(size_t layout_size) const {
  if (!is_open()) return IoStatus::Fail(EBADF, "use of a closed record file", path_);
  if (layout_size != size_) {
    return IoStatus::Fail(EINVAL,
                          "layout of " + std::to_string(layout_size) + " bytes used on records of " +
                              std::to_string(size_) + " bytes in",
                          path_);
  }
  return IoStatus::Ok();
}

IoStatus RecordFile::ReadRaw(int64_t n, std::span<uint8_t> out) const {
  if (!is_open()) return IoStatus::Fail(EBADF, "read from a closed record file", path_);
  if (out.size() != size_) return IoStatus::Fail(EINVAL, "read (buffer size) from", path_);
  if (mode_ == Access::kWrite) return IoStatus::Fail(EBADF, "read (opened for writing) from", path_);
  int64_t count = Count();
  if (n < 1 || n > count) {
    return IoStatus::Fail(ERANGE,
                          "read record " + std::to_string(n) + " of " + std::to_string(count) +
                              " from",
                          path_);
  }
  size_t got = 0;
  int64_t rs = static_cast<int64_t>(size_);
  if (IoStatus s = ReadAt(file_.fd(), (n - 1) * rs, out, got, path_); !s) return s;
  if (got < out.size()) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), uint8_t{0});
    return IoStatus::Fail(EBADMSG,
                          "read record " + std::to_string(n) + " (cut short: " +
                              std::to_string(got) + " of " + std::to_string(size_) +
                              " bytes) from",
                          path_);
  }
  return IoStatus::Ok();
}

IoStatus RecordFile::PadTail() {
  int64_t size = 0;
  if (IoStatus s = CurrentSize(size); !s) return s;
  int64_t rs = static_cast<int64_t>(size_);
  if (size % rs == 0) return IoStatus::Ok();
  std::vector<uint8_t> zeros(static_cast<size_t>(rs - size % rs), 0);
  return AppendOnce(append_.fd(), zeros, path_);
}

IoStatus RecordFile::ExtendTo(int64_t n) {
  int64_t rs = static_cast<int64_t>(size_);
  int64_t target = n * rs;
  int64_t chunk = std::max<int64_t>(rs, kFillChunk / rs * rs);
  for (;;) {
    int64_t size = 0;
    if (IoStatus s = CurrentSize(size); !s) return s;
    if (size >= target) return IoStatus::Ok();
    // Complete a cut-short tail first so every later append stays aligned.
    int64_t want = size % rs != 0 ? rs - size % rs : std::min(target - size, chunk);
    std::vector<uint8_t> zeros(static_cast<size_t>(want), 0);
    if (before_fill_) before_fill_();
    if (IoStatus s = AppendOnce(append_.fd(), zeros, path_); !s) return s;
  }
}

IoStatus RecordFile::WriteRaw(int64_t n, std::span<const uint8_t> in) {
  if (!is_open()) return IoStatus::Fail(EBADF, "write to a closed record file", path_);
  if (in.size() != size_) return IoStatus::Fail(EINVAL, "write (buffer size) to", path_);
  if (mode_ == Access::kRead) return IoStatus::Fail(EBADF, "write (opened for reading) to", path_);
  int64_t rs = static_cast<int64_t>(size_);
  if (n < 1 || n > std::numeric_limits<int64_t>::max() / rs) {
    return IoStatus::Fail(ERANGE, "write record " + std::to_string(n) + " to", path_);
  }
  if (IoStatus s = ExtendTo(n); !s) return s;
  return WriteAt(file_.fd(), (n - 1) * rs, in, path_);
}

IoStatus RecordFile::AppendRaw(std::span<const uint8_t> in, int64_t& number) {
  number = 0;
  if (!is_open()) return IoStatus::Fail(EBADF, "append to a closed record file", path_);
  if (in.size() != size_) return IoStatus::Fail(EINVAL, "append (buffer size) to", path_);
  if (mode_ == Access::kRead) return IoStatus::Fail(EBADF, "append (opened for reading) to", path_);
  if (IoStatus s = PadTail(); !s) return s;
  if (IoStatus s = AppendOnce(append_.fd(), in, path_); !s) return s;
  off_t end = ::lseek(append_.fd(), 0, SEEK_CUR);
  if (end < 0) return IoStatus::Fail(errno, "find the appended record in", path_);
  int64_t rs = static_cast<int64_t>(size_);
  if (end % rs != 0) {
    return IoStatus::Fail(EBADMSG, "append (file is not whole records afterwards) to", path_);
  }
  number = end / rs;
  return IoStatus::Ok();
}

}  // namespace quorim::rec
