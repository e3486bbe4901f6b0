/*
 * Opens, reads, appends to and replaces files through POSIX calls, and reports failed operations
 * as an IoStatus. A rewrite runs in a fixed order: WriteTemporary creates, sets the mode, fills
 * and flushes a new file, a rename puts it in place, and FlushDirectory makes the name durable;
 * RewriteSet splits the same steps between Stage and Commit. Rewrites and appends go through
 * Ops(), which reads the process-wide g_ops. CreateTemporary, Commit and IsTemporaryName share one
 * name format and must change together. SplitLines and TextLineReader likewise apply the same line
 * rules, one to a whole string and one to chunks.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quorim {

namespace {
FileOps g_real_ops;
// Null means the real calls in g_ops. The pointer is atomic because threads may write files while
// another thread swaps it.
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
  // A zero error would make the status read as ok, so a failure without an errno becomes EIO.
  s.error = error != 0 ? error : EIO;
  s.message = std::string(what) + " " + std::string(path) + ": " + std::strerror(s.error);
  return s;
}

File& File::operator=(File&& o) noexcept {
  // Without this test a self-move would close the descriptor and then take back -1.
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
    // Forgetting the number keeps a second Close, or the destructor, from closing a descriptor
    // that has since been given to someone else.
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
  // The move closes whatever out held before; on a failed open out is left as it was.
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
    // A write of nothing without an error would make this loop spin forever, so it is reported as
    // a full disk.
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
    // Zero bytes means end-of-file: this is success, and got tells the caller how much was there.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus AppendOnce(int fd, std::span<const uint8_t> data, std::string_view path) {
  if (data.empty()) return IoStatus::Ok();
  ssize_t n;
  do {
    // Only a call that wrote nothing is repeated. After a short write the rest is not sent,
    // because another appender's data could already follow the first part.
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
    // Each pass resumes after the bytes already taken: if 500 of 1000 are written, the next call
    // starts at byte 500 with 500 to go.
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
  // The counter separates temporaries made by this process, and the random digits lower the chance
  // of meeting a name left by an earlier one with the same pid. With pid 0x1a2b, counter 3 and
  // random 0x0f00, MAIN.CFG gives ".MAIN.CFG.1a2b-30f00".
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int tries = 0; tries < 100; ++tries) {
    char suffix[32];
    // ".<pid>-<tag>": RemoveStaleTemporaries tells a dead writer's by the pid.
    std::snprintf(suffix, sizeof suffix, ".%x-%x%04x", static_cast<unsigned>(::getpid()),
                  counter++, rd() & 0xFFFF);
    // For the root directory the prefix is empty, so the path starts with "/." and not "//.".
    tmp = (dir == "/" ? "" : dir) + "/." + name + suffix;
    // O_EXCL makes the open fail if the name exists, so another writer's temporary is never reused
    // or truncated; EEXIST leads to another try with a new counter value.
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

namespace {

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  // "/a/b" splits into "/a" and "b", "/b" into "/" and "b", and a bare "b" into "." and "b". A
  // path ending in a slash gives an empty name, which WriteTemporary refuses.
  dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes data to a fresh flushed temporary beside path, with the mode
// RewriteFile gives. On failure nothing is left behind.
IoStatus WriteTemporary(const std::string& path, std::string_view data, int mode,
                        std::string& dir, std::string& tmp) {
  std::string name;
  SplitPath(path, dir, name);
  if (name.empty()) return IoStatus::Fail(EISDIR, "rewrite", path);
  File f;
  if (IoStatus s = CreateTemporary(dir, name, path, f, tmp); !s) return s;
  int fd = f.fd();
  // Later failures go through here, so the temporary is closed and removed before the status is
  // returned. The status is built before the call, while errno still belongs to the step that
  // failed.
  auto fail = [&](IoStatus s) {
    f.Close();
    ::unlink(tmp.c_str());
    return s;
  };
  struct stat st;
  // fchmod is not subject to the umask, so the mode comes out exactly as asked. With mode < 0 the
  // old file's bits are copied, for example 0640 stays 0640; if there is no old file, stat fails
  // and the mode from the open stands.
  if (mode >= 0) {
    if (::fchmod(fd, static_cast<mode_t>(mode) & 07777) != 0) {
      return fail(IoStatus::Fail(errno, "set the mode of", tmp));
    }
  } else if (::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) {
    return fail(IoStatus::Fail(errno, "set the mode of", tmp));
  }
  if (IoStatus s = WriteAll(fd, data, tmp); !s) return fail(s);
  // The data must reach the disk before the rename. Otherwise a crash could leave the new name on
  // a file whose contents were never stored.
  if (Ops().Fsync(fd) != 0) return fail(IoStatus::Fail(errno, "flush", tmp));
  return IoStatus::Ok();
}

// Makes renames in dir durable. A file system that cannot flush a
// directory (EINVAL) has nothing to report; a failed flush (EIO) means
// the new names may not survive a crash, and is reported.
IoStatus FlushDirectory(const std::string& dir) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return IoStatus::Ok();
  int rc = Ops().Fsync(d);
  // errno is saved at once because close may change it.
  int err = errno;
  ::close(d);
  if (rc != 0 && err != EINVAL && err != ENOTSUP) {
    return IoStatus::Fail(err, "flush the directory", dir);
  }
  return IoStatus::Ok();
}

}  // namespace

IoStatus RewriteFile(const std::string& path, std::string_view data, int mode) {
  std::string dir, tmp;
  if (IoStatus s = WriteTemporary(path, data, mode, dir, tmp); !s) return s;
  // rename swaps the name in one step, so a reader opening path gets either the old file or the
  // new one, never a partly written one.
  if (Ops().Rename(tmp.c_str(), path.c_str()) != 0) {
    IoStatus s = IoStatus::Fail(errno, "rename the new file over", path);
    ::unlink(tmp.c_str());
    return s;
  }
  return FlushDirectory(dir);
}

RewriteSet::~RewriteSet() { Discard(); }

void RewriteSet::Discard() {
  // Clearing the list afterwards makes a repeated Discard do nothing. Commit empties it too, so
  // the destructor has nothing to remove after a commit.
  for (const Entry& e : staged_) ::unlink(e.tmp.c_str());
  staged_.clear();
}

IoStatus RewriteSet::Stage(const std::string& path, std::string_view data, int mode) {
  Entry e;
  e.path = path;
  if (IoStatus s = WriteTemporary(path, data, mode, e.dir, e.tmp); !s) {
    // The failing call has already removed its own temporary; this drops those of the earlier
    // Stage calls, so the caller must stage the whole set again.
    Discard();
    return s;
  }
  staged_.push_back(std::move(e));
  return IoStatus::Ok();
}

IoStatus RewriteSet::Commit(std::string* failed_path) {
  renamed_ = false;
  // Keep a link to each old file, so a failed rename can put back the
  // ones already replaced and the set stays as it was.
  // (A file system without hard links gets no copies: a failed rename then
  // leaves the files before it replaced.)
  std::vector<std::string> backups(staged_.size());
  // existed[i] turns false only when the link fails with ENOENT, meaning there was no old file.
  // Other link failures leave it true with an empty backup, and the rollback then leaves that file
  // alone instead of deleting it.
  std::vector<bool> existed(staged_.size(), true);
  auto drop_backups = [&] {
    for (const std::string& b : backups)
      if (!b.empty()) ::unlink(b.c_str());
  };
  for (size_t i = 0; i < staged_.size(); ++i) {
    std::string b = staged_[i].tmp + "-old";
    // The link is a second name for the old contents. The rename below replaces only the first
    // name, so the old file lives on under the "-old" one.
    if (::link(staged_[i].path.c_str(), b.c_str()) == 0) {
      backups[i] = b;
    } else if (errno == ENOENT) {
      existed[i] = false;
    }
  }
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (Ops().Rename(staged_[i].tmp.c_str(), staged_[i].path.c_str()) == 0) continue;
    IoStatus s = IoStatus::Fail(errno, "rename the new file over", staged_[i].path);
    if (failed_path) *failed_path = staged_[i].path;
    // Undo the files before i: if the third rename fails, i is 2 and files 0 and 1 are put back
    // from their backups, or removed when they were new.
    for (size_t j = 0; j < i; ++j) {
      if (!backups[j].empty()) {
        if (::rename(backups[j].c_str(), staged_[j].path.c_str()) == 0) backups[j].clear();
      } else if (!existed[j]) {
        ::unlink(staged_[j].path.c_str());  // it was new
      }
    }
    drop_backups();
    // Temporaries before i were renamed away, so only those from i on still exist under their own
    // names.
    for (size_t j = i; j < staged_.size(); ++j) ::unlink(staged_[j].tmp.c_str());
    staged_.clear();
    return s;
  }
  drop_backups();
  // Set before the directory flushes, so that a flush error can be told apart from a set that was
  // not replaced.
  renamed_ = true;
  // Files of one directory share a single flush, so each directory is listed once.
  std::vector<std::string> dirs;
  for (const Entry& e : staged_)
    if (std::find(dirs.begin(), dirs.end(), e.dir) == dirs.end()) dirs.push_back(e.dir);
  staged_.clear();
  for (const std::string& d : dirs) {
    if (IoStatus s = FlushDirectory(d); !s) {
      if (failed_path) *failed_path = d;
      return s;
    }
  }
  return IoStatus::Ok();
}

// Reads the name from its end, since <name> may itself contain dots. In ".MAIN.CFG.1a2b-30f00" the
// last dot is at index 9, so the base is the 8 characters after the leading dot and the pid is
// 0x1a2b. base and pid may be null, and are untouched when the answer is false.
bool IsTemporaryName(std::string_view entry, std::string* base, pid_t* pid) {
  // ".<name>.<pid hex>-<hex>", optionally "-old".
  if (entry.size() < 5 || entry[0] != '.') return false;
  if (entry.ends_with("-old")) entry.remove_suffix(4);
  size_t dot = entry.rfind('.');
  // The last dot must lie at 2 or later, which leaves at least one character for <name> after the
  // leading dot.
  if (dot == std::string_view::npos || dot < 2) return false;
  std::string_view suffix = entry.substr(dot + 1);
  size_t dash = suffix.find('-');
  // Both sides of the dash need digits, and at most 8 before it keeps the pid within 32 bits.
  if (dash == 0 || dash == std::string_view::npos || dash > 8 || dash + 1 == suffix.size())
    return false;
  unsigned long p = 0;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = suffix[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (i == dash) continue;
    if (!hex) return false;
    if (i < dash) p = p * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (base) *base = std::string(entry.substr(1, dot - 1));
  if (pid) *pid = static_cast<pid_t>(p);
  return true;
}

int RemoveStaleTemporaries(const std::string& dir,
                           const std::function<bool(const std::string& name)>& ours) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string base;
    pid_t pid = 0;
    if (!IsTemporaryName(e->d_name, &base, &pid) || !ours(base)) continue;
    // A writer still running (or a pid we cannot see) keeps its file.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::string p = (dir.empty() ? std::string(".") : dir) + "/" + e->d_name;
    if (::unlink(p.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

IoStatus FreeDiskBytes(const std::string& path, int64_t& free_bytes) {
  free_bytes = 0;
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return IoStatus::Fail(errno, "free space of", path);
  // The product is taken in 128 bits because two 64-bit factors can overflow 64, then capped at
  // the largest int64_t.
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
    // For "A\r\nB" the first pass has end 2 and stop 1, giving "A"; the second finds no LF, takes
    // "B" up to the end and stops. The end > i test keeps an empty line from looking at the byte
    // before it.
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
  // Drop the lines already handed out, so the buffer holds just the unfinished line plus one
  // chunk. This moves pos_ to 0, which Next relies on.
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
  // Nothing after Ctrl-Z counts, so eof_ stops further reads, but the text before it is still
  // delivered by returning true.
  if (z != std::string_view::npos) {
    got = got.substr(0, z);
    eof_ = true;
  }
  buf_.append(got);
  return true;
}

bool TextLineReader::Next(std::string& line) {
  if (!file_.is_open()) return false;
  // The search resumes where the last one ended, so a long line spread over many chunks is not
  // scanned again from its start.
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
      // No more input: text left without an LF is the last line, and an empty rest means the end.
      // The call after the last line therefore returns false.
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
