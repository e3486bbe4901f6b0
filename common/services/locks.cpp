#include "common/services/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace quorim {
namespace {

constexpr int64_t kFirstBackoffMs = 10;
constexpr int64_t kMaxBackoffMs = 500;
constexpr int64_t kLogWaitAfterMs = 5000;
constexpr int64_t kLogWaitEveryMs = 60000;

// An OFD lock on a byte range (len 0: to the end of the file).
int OfdLock(int fd, short type, int64_t start, int64_t len, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

std::string MaskText(int16_t mask) { return FormatInteger(mask); }

}  // namespace

std::string LockFileName(int16_t bit) { return "LOCK" + FormatInteger(bit) + ".LCK"; }

ControlDatLockWords::ControlDatLockWords(std::string control_dir)
    : path_(JoinPath(control_dir, kChannelStatusFile)) {}

namespace {

// Read-modify-write of one record's lock word under the record's lock.
// Returns the old word, or -1 when the record is not there.
int ChangeWord(int fd, int64_t record, int16_t set, int16_t clear) {
  const int64_t base = record * ControlDatLockWords::kRecordSize;
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < base + ControlDatLockWords::kRecordSize) return -1;
  ChannelRecordLock record_lock(fd, static_cast<int>(record));
  if (!record_lock.ok()) return -1;
  uint8_t b[2];
  int old = -1;
  if (pread(fd, b, 2, base + ControlDatLockWords::kLockWordOffset) == 2) {
    old = static_cast<uint16_t>(b[0] | (b[1] << 8));
    int word = (old | static_cast<uint16_t>(set)) & ~static_cast<uint16_t>(clear);
    if (word != old) {
      b[0] = static_cast<uint8_t>(word & 0xff);
      b[1] = static_cast<uint8_t>((word >> 8) & 0xff);
      if (pwrite(fd, b, 2, base + ControlDatLockWords::kLockWordOffset) != 2) old = -1;
    }
  }
  return old;
}

}  // namespace

void ControlDatLockWords::Update(int channel, int16_t set, int16_t clear) {
  if (channel < 0) return;
  // Resolved at each open: the file is found in whatever case it has.
  int fd = open(ResolvePath(path_).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  ChangeWord(fd, channel, set, clear);
  close(fd);
}

std::vector<int> ControlDatLockWords::ClearElsewhere(int channel, int16_t mask) {
  std::vector<int> cleared;
  int fd = open(ResolvePath(path_).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return cleared;
  struct stat st{};
  if (fstat(fd, &st) == 0) {
    const int64_t records = st.st_size / kRecordSize;
    for (int64_t r = 0; r < records; ++r) {
      if (r == channel) continue;
      uint8_t b[2];
      if (pread(fd, b, 2, r * kRecordSize + kLockWordOffset) != 2) break;
      if (((b[0] | (b[1] << 8)) & mask) == 0) continue;  // the common case: no lock taken
      int old = ChangeWord(fd, r, 0, mask);
      if (old >= 0 && (old & mask) != 0) cleared.push_back(static_cast<int>(r));
    }
  }
  close(fd);
  return cleared;
}

SharedLocks::SharedLocks(std::string control_dir, int channel, LogFn log, LockWordStore* words)
    : control_dir_(std::move(control_dir)),
      channel_(channel),
      log_(std::move(log)),
      default_words_(control_dir_),
      words_(words ? words : &default_words_),
      random_(static_cast<uint32_t>(channel * 7 + 7) ^ static_cast<uint32_t>(getpid())) {
  for (int& fd : fds_) fd = -1;
}

SharedLocks::~SharedLocks() {
  Release(static_cast<int16_t>(0xff));
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

void SharedLocks::Log(std::string_view text) {
  if (log_) log_(text);
}

int16_t SharedLocks::held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_;
}

SharedLocks::Try SharedLocks::TryLocked(int16_t mask) {
  int16_t taken = 0;
  Try result = Try::kTaken;
  for (int bit = 0; bit < 8; ++bit) {
    const int16_t value = static_cast<int16_t>(1 << bit);
    if (!(mask & value) || (held_ & value)) continue;
    if (fds_[bit] < 0) {
      std::string path = JoinPath(control_dir_, LockFileName(value));
      fds_[bit] = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
      if (fds_[bit] < 0) {
        Log("Lock file " + path + " cannot be opened: " + std::strerror(errno));
        result = Try::kError;
        break;
      }
    }
    if (OfdLock(fds_[bit], F_WRLCK, 0, 0, false) != 0) {
      if (errno != EAGAIN && errno != EACCES) {
        Log("Lock " + MaskText(value) + " cannot be taken: " + std::strerror(errno));
        result = Try::kError;
      } else {
        result = Try::kBusy;
      }
      break;
    }
    taken = static_cast<int16_t>(taken | value);
  }
  if (result != Try::kTaken) {
    // Hold nothing of mask while waiting: no hold-and-wait, no deadlock.
    for (int bit = 0; bit < 8; ++bit) {
      if (taken & (1 << bit)) OfdLock(fds_[bit], F_UNLCK, 0, 0, false);
    }
    return result;
  }
  if (taken) {
    std::vector<int> stale = words_->ClearElsewhere(channel_, taken);
    for (int ch : stale) {
      Log("Lock " + MaskText(taken) + " shown for channel " + FormatInteger(ch) +
          " was left by a program that ended; cleared");
    }
    words_->Update(channel_, taken, 0);
    held_ = static_cast<int16_t>(held_ | taken);
  }
  return Try::kTaken;
}

bool SharedLocks::TryAcquire(int16_t mask) {
  std::lock_guard<std::mutex> lock(mu_);
  return TryLocked(static_cast<int16_t>(mask & 0xff)) == Try::kTaken;
}

bool SharedLocks::Acquire(int16_t mask, int64_t timeout_ms) {
  mask = static_cast<int16_t>(mask & 0xff);
  const int64_t start = Clock().MonotonicMs();
  int64_t backoff = kFirstBackoffMs;
  int64_t next_log = kLogWaitAfterMs;
  bool logged = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      Try t = TryLocked(mask);
      if (t == Try::kTaken) {
        if (logged) {
          Log("Lock " + MaskText(mask) + " taken after " +
              FormatInteger((Clock().MonotonicMs() - start) / 1000) + " s");
        }
        return true;
      }
      if (t == Try::kError) return false;
    }
    const int64_t waited = Clock().MonotonicMs() - start;
    if (timeout_ms >= 0 && waited >= timeout_ms) {
      Log("Lock " + MaskText(mask) + " not taken: still held by another program after " +
          FormatInteger(waited / 1000) + " s");
      return false;
    }
    if (waited >= next_log) {
      Log("Waiting for lock " + MaskText(mask) + " held by another program");
      logged = true;
      next_log = waited + kLogWaitEveryMs;
    }
    // A random wait breaks the step of two takers that keep meeting.
    int64_t sleep = std::uniform_int_distribution<int64_t>(backoff / 2, backoff)(random_);
    if (timeout_ms >= 0) sleep = std::min(sleep, std::max<int64_t>(1, timeout_ms - waited));
    Clock().SleepMs(sleep);
    backoff = std::min(backoff * 2, kMaxBackoffMs);
  }
}

void SharedLocks::Release(int16_t mask) {
  std::lock_guard<std::mutex> lock(mu_);
  const int16_t giving = static_cast<int16_t>(held_ & mask & 0xff);
  if (!giving) return;
  words_->Update(channel_, 0, giving);  // the shown word first, then the real lock
  for (int bit = 0; bit < 8; ++bit) {
    if (giving & (1 << bit)) OfdLock(fds_[bit], F_UNLCK, 0, 0, false);
  }
  held_ = static_cast<int16_t>(held_ & ~giving);
}

}  // namespace quorim
