#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quorim::rec {

namespace {

// An OFD lock on a byte range (len 0: to the end, however the file grows).
int OfdLock(int fd, short type, int64_t start, int64_t len, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// A journal slot: the record number, a check sum of the number, the file's
// inode and the record, the record. A file put in place of the journalled
// one (a restored copy) has another inode, so its records never meet a
// slot of the old one.
constexpr size_t kSlotHeader = 8;

uint32_t SlotSum(uint32_t n, uint64_t inode, std::span<const uint8_t> rec) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (int b = 0; b < 4; ++b) h = (h ^ ((n >> (8 * b)) & 0xffu)) * 16777619u;
  for (int b = 0; b < 8; ++b) h = (h ^ static_cast<uint32_t>((inode >> (8 * b)) & 0xffu)) * 16777619u;
  for (uint8_t c : rec) h = (h ^ c) * 16777619u;
  return h;
}

uint64_t Inode(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int64_t PageSize() {
  static const int64_t page = [] {
    long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<int64_t>(p) : int64_t{4096};
  }();
  return page;
}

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
  record_locks_ = false;
  journal_ = false;
  whole_locked_ = false;
  return IoStatus::Ok();
}

void RecordFile::Close() {
  file_.Close();  // gives back a whole-file lock with the descriptor
  append_.Close();
  journal_file_.Close();
  path_.clear();
  size_ = 0;
  whole_locked_ = false;
}

IoStatus RecordFile::LockWhole() {
  if (!is_open()) return IoStatus::Fail(EBADF, "lock a closed record file", path_);
  if (whole_locked_) return IoStatus::Ok();
  if (OfdLock(file_.fd(), mode_ == Access::kRead ? F_RDLCK : F_WRLCK, 0, 0, true) != 0) {
    return IoStatus::Fail(errno, "lock", path_);
  }
  whole_locked_ = true;
  return IoStatus::Ok();
}

IoStatus RecordFile::LockRange(int64_t n, short type) const {
  if (!record_locks_ || whole_locked_) return IoStatus::Ok();
  const int64_t rs = static_cast<int64_t>(size_);
  if (OfdLock(file_.fd(), type, (n - 1) * rs, rs, true) != 0) {
    return IoStatus::Fail(errno, "lock record " + std::to_string(n) + " of", path_);
  }
  return IoStatus::Ok();
}

void RecordFile::UnlockRange(int64_t n) const {
  if (!record_locks_ || whole_locked_) return;
  const int64_t rs = static_cast<int64_t>(size_);
  OfdLock(file_.fd(), F_UNLCK, (n - 1) * rs, rs, false);
}

IoStatus RecordFile::WriteJournal(int64_t n, std::span<const uint8_t> in) {
  if (!journal_) return IoStatus::Ok();
  if (!journal_file_.is_open()) {
    if (IoStatus s = OpenShared(path_ + ".JNL", Access::kReadWrite, Create::kIfMissing, journal_file_); !s) {
      return s;
    }
  }
  std::vector<uint8_t> slot(kSlotHeader + size_);
  PutU32(slot.data(), static_cast<uint32_t>(n));
  PutU32(slot.data() + 4, SlotSum(static_cast<uint32_t>(n), Inode(file_.fd()), in));
  std::copy(in.begin(), in.end(), slot.begin() + kSlotHeader);
  return WriteAt(journal_file_.fd(), (n - 1) * static_cast<int64_t>(slot.size()), slot,
                 path_ + ".JNL");
}

void RecordFile::ReadJournal(int64_t n, std::span<uint8_t> out, size_t got, bool& used) const {
  used = false;
  if (!journal_) return;
  if (!journal_file_.is_open() &&
      !OpenShared(path_ + ".JNL", mode_ == Access::kRead ? Access::kRead : Access::kReadWrite,
                  Create::kNo, journal_file_)) {
    return;  // no journal: nothing was ever written through one
  }
  std::vector<uint8_t> slot(kSlotHeader + size_);
  size_t slot_got = 0;
  if (!ReadAt(journal_file_.fd(), (n - 1) * static_cast<int64_t>(slot.size()), slot, slot_got,
              path_ + ".JNL") ||
      slot_got != slot.size()) {
    return;
  }
  std::span<const uint8_t> copy(slot.data() + kSlotHeader, size_);
  if (GetU32(slot.data()) != static_cast<uint32_t>(n) ||
      GetU32(slot.data() + 4) != SlotSum(static_cast<uint32_t>(n), Inode(file_.fd()), copy)) {
    // A slot cut short by a crash (the record itself was then not
    // touched), or one of a file since replaced.
    return;
  }
  const int64_t rs = static_cast<int64_t>(size_);
  const int64_t begin = (n - 1) * rs;
  // The record as a killed writer leaves it: the journal's bytes up to a
  // page boundary (or up to a cut-short end), the old bytes after it.
  size_t same = 0;
  while (same < got && out[same] == copy[same]) ++same;
  if (same == got && got == size_) return;  // whole and current
  bool torn = same == got;                  // cut short at the end of the file
  for (int64_t b = (begin / PageSize() + 1) * PageSize(); !torn && b < begin + rs; b += PageSize()) {
    if (static_cast<size_t>(b - begin) <= same) torn = true;
  }
  if (!torn) return;  // written since by other means, or the write never reached it
  std::copy(copy.begin(), copy.end(), out.begin());
  used = true;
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
  if (IoStatus s = LockRange(n, F_RDLCK); !s) return s;
  IoStatus read = ReadAt(file_.fd(), (n - 1) * rs, out, got, path_);
  bool mended = false;
  if (read) ReadJournal(n, out, got, mended);
  UnlockRange(n);
  if (!read) return read;
  if (!mended && got < out.size()) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), uint8_t{0});
    return IoStatus::Fail(EBADMSG,
                          "read record " + std::to_string(n) + " (cut short: " +
                              std::to_string(got) + " of " + std::to_string(size_) +
                              " bytes) from",
                          path_);
  }
  return IoStatus::Ok();
}

// One O_APPEND write of the zeros that complete the file up to record n and
// record n itself. size is the length seen under record n's lock.
IoStatus RecordFile::Grow(int64_t n, std::span<const uint8_t> in, int64_t size) {
  const int64_t rs = static_cast<int64_t>(size_);
  const int64_t at = (n - 1) * rs;
  std::vector<uint8_t> buf(static_cast<size_t>(at - size), 0);
  buf.insert(buf.end(), in.begin(), in.end());
  if (before_fill_) before_fill_();
  if (IoStatus s = AppendOnce(append_.fd(), buf, path_); !s) return s;
  off_t end = ::lseek(append_.fd(), 0, SEEK_CUR);
  if (end < 0) return IoStatus::Fail(errno, "find the written record in", path_);
  if (end == at + rs) return IoStatus::Ok();
  // Another process grew the file between the look and the write: its
  // records stand where they were put and ours landed after them. Record n
  // now exists; it is written in place and the landed copy becomes a zero
  // record (a free record, like any filler).
  if (IoStatus s = WriteAt(file_.fd(), at, in, path_); !s) return s;
  const int64_t copy = static_cast<int64_t>(end) - rs;
  if (copy > at) {
    std::vector<uint8_t> zeros(size_, 0);
    if (IoStatus s = WriteAt(file_.fd(), copy, zeros, path_); !s) return s;
  }
  return IoStatus::Ok();
}

IoStatus RecordFile::WriteRaw(int64_t n, std::span<const uint8_t> in) {
  if (!is_open()) return IoStatus::Fail(EBADF, "write to a closed record file", path_);
  if (in.size() != size_) return IoStatus::Fail(EINVAL, "write (buffer size) to", path_);
  if (mode_ == Access::kRead) return IoStatus::Fail(EBADF, "write (opened for reading) to", path_);
  int64_t rs = static_cast<int64_t>(size_);
  if (n < 1 || n > std::numeric_limits<int64_t>::max() / rs) {
    return IoStatus::Fail(ERANGE, "write record " + std::to_string(n) + " to", path_);
  }
  if (IoStatus s = LockRange(n, F_WRLCK); !s) return s;
  int64_t size = 0;
  IoStatus s = CurrentSize(size);
  if (s && journal_ && size > (n - 1) * rs) {
    // A record a killed writer left torn is mended from the journal before
    // its slot is overwritten: were this write killed in the slot, the
    // torn record would have no whole copy left anywhere.
    std::vector<uint8_t> stored(size_);
    size_t got = 0;
    bool mended = false;
    s = ReadAt(file_.fd(), (n - 1) * rs, stored, got, path_);
    if (s) ReadJournal(n, stored, got, mended);
    if (s && mended) s = WriteAt(file_.fd(), (n - 1) * rs, stored, path_);
  }
  if (s) s = WriteJournal(n, in);
  if (s) s = CurrentSize(size);
  if (s) {
    // A record at or inside the end (a cut-short last one too) is written
    // in place in one pwrite; one past a whole end is grown.
    s = size > (n - 1) * rs ? WriteAt(file_.fd(), (n - 1) * rs, in, path_) : Grow(n, in, size);
  }
  UnlockRange(n);
  return s;
}

IoStatus RecordFile::AppendRaw(std::span<const uint8_t> in, int64_t& number) {
  number = 0;
  if (!is_open()) return IoStatus::Fail(EBADF, "append to a closed record file", path_);
  if (in.size() != size_) return IoStatus::Fail(EINVAL, "append (buffer size) to", path_);
  if (mode_ == Access::kRead) return IoStatus::Fail(EBADF, "append (opened for reading) to", path_);
  int64_t size = 0;
  if (IoStatus s = CurrentSize(size); !s) return s;
  int64_t rs = static_cast<int64_t>(size_);
  // A cut-short tail is completed with zeros in the same write.
  std::vector<uint8_t> buf(static_cast<size_t>(size % rs == 0 ? 0 : rs - size % rs), 0);
  buf.insert(buf.end(), in.begin(), in.end());
  if (IoStatus s = AppendOnce(append_.fd(), buf, path_); !s) return s;
  off_t end = ::lseek(append_.fd(), 0, SEEK_CUR);
  if (end < 0) return IoStatus::Fail(errno, "find the appended record in", path_);
  if (end % rs != 0) {
    return IoStatus::Fail(EBADMSG, "append (file is not whole records afterwards) to", path_);
  }
  number = end / rs;
  return IoStatus::Ok();
}

}  // namespace quorim::rec
