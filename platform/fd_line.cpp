#include "platform/fd_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"

namespace quorim {

namespace {

// How long one look for room lasts before carrier is tested again. This is
// the kernel telling us when the reader took bytes, not a time-out: a write
// has none, it ends when everything went out or carrier went away.
constexpr int kRoomLookMs = 100;
// Bytes handed to one write(2) once the descriptor reports room, small
// enough that a blocking descriptor does not stall for long.
constexpr size_t kChunk = 512;

bool HungUp(int fd, bool reading) {
  pollfd p{fd, static_cast<short>(reading ? (POLLIN | POLLRDHUP) : POLLOUT), 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLNVAL)) return true;
  if (p.revents & POLLHUP) return true;
  // A socket whose peer closed: only the reading side reports it.
  if (reading && (p.revents & POLLRDHUP)) return true;
  return false;
}

}  // namespace

long WriteWithoutSigpipe(int fd, const void* buf, size_t n) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t r = write(fd, buf, n);
  int saved = errno;
  if (r < 0 && saved == EPIPE && !was_pending) {
    // Take the SIGPIPE this write raised before unblocking.
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return r;
}

unsigned BaudConstant(int bps) {
  switch (bps) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

FdLine::FdLine(int in_fd, int out_fd, bool owns, std::string name)
    : in_(in_fd), out_(out_fd), owns_(owns), name_(std::move(name)) {}

FdLine::~FdLine() {
  if (!owns_) return;
  if (in_ >= 0) close(in_);
  if (out_ >= 0 && out_ != in_) close(out_);
}

std::unique_ptr<FdLine> FdLine::Stdio() {
  return std::make_unique<FdLine>(0, 1, false, "stdio");
}

int FdLine::Read(uint8_t* buf, size_t n, int64_t timeout_ms) {
  if (n == 0) return 0;
  if (lost_ || in_ < 0) return -1;
  if (timeout_ms < 0) {
    while (!Clock().WaitReadable(in_, -1)) {
    }
  } else if (!Clock().WaitReadable(in_, timeout_ms)) {
    return 0;
  }
  pollfd p{in_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  for (;;) {
    ssize_t r = read(in_, buf, n);
    if (r > 0) return static_cast<int>(r);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // A tty in a mode where read can give 0 without a hang-up (VMIN 0, or
    // an end-of-file key in canonical mode) has not lost carrier.
    if (r == 0 && isatty(in_) && !(p.revents & (POLLHUP | POLLERR))) return 0;
    lost_ = true;
    return -1;
  }
}

bool FdLine::Write(const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (lost_ || out_ < 0) return false;
    pollfd p{out_, POLLOUT, 0};
    int rc = poll(&p, 1, kRoomLookMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      lost_ = true;
      return false;
    }
    if (rc == 0) {
      if (HungUp(out_, false)) {
        lost_ = true;
        return false;
      }
      continue;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      lost_ = true;
      return false;
    }
    long w = WriteWithoutSigpipe(out_, buf + done, std::min(kChunk, n - done));
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    lost_ = true;
    return false;
  }
  return true;
}

int FdLine::InputWaiting() {
  int count = 0;
  if (in_ < 0 || ioctl(in_, FIONREAD, &count) < 0) return 0;
  return count;
}

int FdLine::OutputWaiting() {
  int count = 0;
  if (out_ < 0 || ioctl(out_, TIOCOUTQ, &count) < 0) return 0;
  return count;
}

bool FdLine::Carrier() {
  if (lost_ || in_ < 0) return false;
  if (HungUp(in_, true)) return false;
  if (out_ != in_ && HungUp(out_, false)) return false;
  return true;
}

void FdLine::SetDtr(bool) {}

void FdLine::PurgeInput() {
  if (in_ < 0) return;
  if (isatty(in_)) {
    tcflush(in_, TCIFLUSH);
    return;
  }
  uint8_t scrap[512];
  for (;;) {
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    if (InputWaiting() <= 0) return;  // end-of-file is left for Read to see
    ssize_t r = read(in_, scrap, sizeof scrap);
    if (r <= 0) return;
  }
}

void FdLine::Drain() {
  if (out_ >= 0 && isatty(out_)) tcdrain(out_);
}

bool FdLine::SetBaudRate(int bps) {
  if (out_ < 0 || !isatty(out_)) return true;
  speed_t speed = BaudConstant(bps);
  if (speed == B0) return false;
  termios t;
  if (tcgetattr(out_, &t) < 0) return false;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return tcsetattr(out_, TCSANOW, &t) == 0;
}

namespace {
bool ClearCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}
}  // namespace

bool AttachLineToStdio(const Line& line) {
  int in = line.HandoverFd();
  int out = line.HandoverOutputFd();
  if (in < 0 || out < 0) return false;
  if (out == 0 && in != 0) {
    out = fcntl(out, F_DUPFD, 3);  // keep it from being overwritten below
    if (out < 0) return false;
  }
  if (in == 0 ? !ClearCloseOnExec(0) : dup2(in, 0) < 0) return false;
  if (out == 1 ? !ClearCloseOnExec(1) : dup2(out, 1) < 0) return false;
  return true;
}

}  // namespace quorim
