/*
 * Answers file questions with plain values instead of errors, on top of the POSIX calls. Size,
 * delete and append pass the given path through ResolvePath first, while the directory change and
 * the search first convert old-form text with FromOutsidePath. FileSearch carries state between
 * calls: First fills its list and Next walks it.
 */
#include "common/base/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/paths.h"

namespace quorim {
namespace {

int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Tests the part before the last slash. For "/a/five/x" that is "/a/five", and if this is a
// regular file the answer is false, just as for a missing directory.
bool DirectoryOfExists(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current directory
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st{};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int32_t DiskSpace::free_kb32() const { return Clamp32(free_kb); }
int32_t DiskSpace::total_kb32() const { return Clamp32(total_kb); }

int64_t GetFileSize(const std::string& given) {
  const std::string path = ResolvePath(given);
  if (!DirectoryOfExists(path)) return -1;
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO; the S_ISREG
  // check then gives it size 0.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st{};
  int64_t size = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  close(fd);
  return size;
}

bool DeleteFileIfPresent(const std::string& given) {
  const std::string path = ResolvePath(given);
  struct stat st{};
  // lstat looks at a symbolic link itself, which matches unlink: the link goes, its target stays.
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

DiskSpace GetDiskSpace(const std::string& path) {
  DiskSpace d;
  if (path.empty()) return d;
  struct statvfs vfs{};
  if (statvfs(path.c_str(), &vfs) != 0) return d;
  // The block counts are in units of f_frsize; f_bsize stands in when that is 0.
  const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // Unsigned 64-bit products: a 16 TB disk has 2^32 4-KB units.
  const uint64_t free_kb = static_cast<uint64_t>(vfs.f_bavail) * unit / 1024;
  // Multiplying before dividing keeps units below 1024 bytes from becoming 0: 3 x 512 / 1024 = 1.
  const uint64_t total_kb = static_cast<uint64_t>(vfs.f_blocks) * unit / 1024;
  const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  d.free_kb = static_cast<int64_t>(std::min(free_kb, cap));
  d.total_kb = static_cast<int64_t>(std::min(total_kb, cap));
  return d;
}

bool AppendToFile(const std::string& given, std::string_view bytes) {
  const std::string path = ResolvePath(given);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n;
  // An EINTR failure means nothing was written, so repeating cannot double the bytes. A short
  // write is not continued, because the rest could land behind another process's append.
  do {
    n = write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(bytes.size());
  if (close(fd) != 0) ok = false;
  return ok;
}

bool ChangeDirectory(std::string_view path) {
  if (path.empty()) return false;
  const std::string dir = ResolvePath(FromOutsidePath(path));
  return chdir(dir.c_str()) == 0;
}

std::string FileSearch::First(std::string_view pattern) {
  const std::string full = FromOutsidePath(pattern);
  const size_t slash = full.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  // The whole list is taken here, so files made later do not appear in this search, and a new
  // First discards the old list.
  names_ = ListDirectory(dir, name, EntryKind::kFiles);
  next_ = 0;
  return Next();
}

std::string FileSearch::Next() { return next_ < names_.size() ? names_[next_++] : std::string(); }

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() == '\\') out.back() = '/';
  if (out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

}  // namespace quorim
