#include "common/services/locks.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace quorim {
namespace {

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

// The bytes of a lock file: the lock itself, and the gate every taker
// passes on the way to it. A waiter holds the gate while it waits for the
// lock, so a holder that gives the lock back and at once wants it again
// waits at the gate: the lock goes to the waiter.
constexpr int64_t kLockByte = 0;
constexpr int64_t kGateByte = 1;

// One kernel wait (F_OFD_SETLKW) run on a helper thread, which writes a
// byte to done when it returns. The helper takes no signal but the wake
// signal, whose handler does nothing and is set without SA_RESTART: a
// waiter whose time runs out sets stop and sends it, the fcntl returns
// EINTR (the kernel drops the waiting request) and the helper ends.
struct KernelWait {
  int fd = -1;
  int64_t start = 0;
  int done = -1;
  std::atomic<bool> stop{false};
  int error = -1;  // 0: the lock is held
};

int WakeSignal() { return SIGRTMIN + 3; }

void OnWakeSignal(int) {}

void InstallWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnWakeSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait is interrupted
    sigaction(WakeSignal(), &sa, nullptr);
  });
}

void* RunKernelWait(void* arg) {
  auto* w = static_cast<KernelWait*>(arg);
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, WakeSignal());
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = w->start;
  fl.l_len = 1;
  int rc = -1;
  int error = ECANCELED;
  while (!w->stop.load()) {
    rc = fcntl(w->fd, F_OFD_SETLKW, &fl);
    if (rc == 0) break;
    error = errno;
    if (error != EINTR) break;
    error = ECANCELED;
  }
  w->error = rc == 0 ? 0 : error;
  const char c = 1;
  if (write(w->done, &c, 1) != 1) {
    // The waiting thread then sees its time-out and stops this one.
  }
  return nullptr;
}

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
      words_(words ? words : &default_words_) {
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

SharedLocks::Try SharedLocks::TryLocked(int16_t mask, int16_t granted, int* busy_bit) {
  int16_t taken = 0;
  Try result = Try::kTaken;
  for (int bit = 0; bit < 8; ++bit) {
    const int16_t value = static_cast<int16_t>(1 << bit);
    if (!(mask & value) || (held_ & value)) continue;
    if (granted & value) {  // taken already by a wait in the kernel
      taken = static_cast<int16_t>(taken | value);
      continue;
    }
    if (fds_[bit] < 0) {
      std::string path = JoinPath(control_dir_, LockFileName(value));
      fds_[bit] = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
      if (fds_[bit] < 0) {
        Log("Lock file " + path + " cannot be opened: " + std::strerror(errno));
        result = Try::kError;
        break;
      }
    }
    int rc = OfdLock(fds_[bit], F_WRLCK, kGateByte, 1, false);
    if (rc == 0) {
      rc = OfdLock(fds_[bit], F_WRLCK, kLockByte, 1, false);
      const int saved = errno;
      OfdLock(fds_[bit], F_UNLCK, kGateByte, 1, false);
      errno = saved;
    }
    if (rc != 0) {
      if (errno != EAGAIN && errno != EACCES) {
        Log("Lock " + MaskText(value) + " cannot be taken: " + std::strerror(errno));
        result = Try::kError;
      } else {
        result = Try::kBusy;
        if (busy_bit) *busy_bit = bit;
      }
      break;
    }
    taken = static_cast<int16_t>(taken | value);
  }
  if (result != Try::kTaken) {
    // Hold nothing of mask while waiting: no hold-and-wait, no deadlock.
    for (int bit = 0; bit < 8; ++bit) {
      if (taken & (1 << bit)) OfdLock(fds_[bit], F_UNLCK, kLockByte, 1, false);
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

SharedLocks::Wait SharedLocks::WaitInKernel(int fd, int64_t byte, int16_t mask, WaitClock& wc) {
  int done[2];
  if (pipe2(done, O_CLOEXEC) != 0) {
    Log("Lock " + MaskText(mask) + " cannot be waited for: " + std::strerror(errno));
    return Wait::kError;
  }
  InstallWakeHandler();
  KernelWait w;
  w.fd = fd;
  w.start = byte;
  w.done = done[1];
  // The helper takes no signal of the process (they stay with the threads
  // that handle them), only the wake signal it unblocks itself.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  const int created = pthread_create(&thread, nullptr, RunKernelWait, &w);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (int e = created; e != 0) {
    close(done[0]);
    close(done[1]);
    Log("Lock " + MaskText(mask) + " cannot be waited for: " + std::strerror(e));
    return Wait::kError;
  }
  bool finished = false;
  for (;;) {
    const int64_t waited = Clock().MonotonicMs() - wc.start;
    int64_t chunk = wc.next_log - waited;
    if (wc.timeout_ms >= 0) chunk = std::min(chunk, wc.timeout_ms - waited);
    if (chunk > 0 && Clock().WaitReadable(done[0], chunk)) {
      finished = true;
      break;
    }
    const int64_t now = Clock().MonotonicMs() - wc.start;
    if (wc.timeout_ms >= 0 && now >= wc.timeout_ms) break;
    if (now >= wc.next_log) {
      Log("Waiting for lock " + MaskText(mask) + " held by another program");
      wc.logged = true;
      wc.next_log = now + kLogWaitEveryMs;
    }
  }
  if (!finished) {
    // Stop the helper: the wake signal again until it has ended (the first
    // may come before it is inside the fcntl).
    w.stop.store(true);
    for (;;) {
      pthread_kill(thread, WakeSignal());
      pollfd p{done[0], POLLIN, 0};
      if (poll(&p, 1, 10) > 0) break;
    }
  }
  pthread_join(thread, nullptr);
  close(done[0]);
  close(done[1]);
  if (w.error == 0 && !finished) {
    OfdLock(fd, F_UNLCK, byte, 1, false);  // granted as the time ran out: given back
    return Wait::kTimedOut;
  }
  if (w.error == 0) return Wait::kTaken;
  if (!finished) return Wait::kTimedOut;
  Log("Lock " + MaskText(mask) + " cannot be taken: " + std::strerror(w.error));
  return Wait::kError;
}

bool SharedLocks::TryAcquire(int16_t mask) {
  std::lock_guard<std::mutex> lock(mu_);
  return TryLocked(static_cast<int16_t>(mask & 0xff), 0, nullptr) == Try::kTaken;
}

bool SharedLocks::Acquire(int16_t mask, int64_t timeout_ms) {
  mask = static_cast<int16_t>(mask & 0xff);
  WaitClock wc;
  wc.start = Clock().MonotonicMs();
  wc.timeout_ms = timeout_ms;
  wc.next_log = kLogWaitAfterMs;
  int16_t granted = 0;
  for (;;) {
    int busy = -1;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Try t = TryLocked(mask, granted, &busy);
      if (t == Try::kTaken) {
        if (wc.logged) {
          Log("Lock " + MaskText(mask) + " taken after " +
              FormatInteger((Clock().MonotonicMs() - wc.start) / 1000) + " s");
        }
        return true;
      }
      if (t == Try::kError) return false;
    }
    // Nothing of mask is held now. Wait in the kernel for the busy bit:
    // first its gate, then, holding the gate, the lock itself, which the
    // kernel hands over when its holder gives it back.
    granted = 0;
    Wait r = Wait::kTimedOut;
    const int64_t waited = Clock().MonotonicMs() - wc.start;
    if (timeout_ms < 0 || waited < timeout_ms) r = WaitInKernel(fds_[busy], kGateByte, mask, wc);
    if (r == Wait::kTaken) {
      r = WaitInKernel(fds_[busy], kLockByte, mask, wc);
      OfdLock(fds_[busy], F_UNLCK, kGateByte, 1, false);
    }
    if (r == Wait::kTimedOut) {
      Log("Lock " + MaskText(mask) + " not taken: still held by another program after " +
          FormatInteger((Clock().MonotonicMs() - wc.start) / 1000) + " s");
      return false;
    }
    if (r == Wait::kError) return false;
    granted = static_cast<int16_t>(1 << busy);
  }
}

void SharedLocks::Release(int16_t mask) {
  std::lock_guard<std::mutex> lock(mu_);
  const int16_t giving = static_cast<int16_t>(held_ & mask & 0xff);
  if (!giving) return;
  words_->Update(channel_, 0, giving);  // the shown word first, then the real lock
  for (int bit = 0; bit < 8; ++bit) {
    if (giving & (1 << bit)) OfdLock(fds_[bit], F_UNLCK, kLockByte, 1, false);
  }
  held_ = static_cast<int16_t>(held_ & ~giving);
}

}  // namespace quorim
