#include "platform/fd_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
// The most one write(2) is given on a pty (whose reader takes bytes as fast
// as it reads them, so room comes back at once) and on descriptors whose
// room we cannot learn.
constexpr size_t kBigPiece = 65536;
// One page: a pipe that reports room takes this much without blocking.
constexpr size_t kPipePage = 4096;
// A real serial port is given what it sends in this many milliseconds, so
// a blocked write never hides a dropped carrier for long at any bit rate.
constexpr int kTtyPieceMs = 100;

bool HungUp(int fd, bool reading) {
  pollfd p{fd, static_cast<short>(reading ? (POLLIN | POLLRDHUP) : POLLOUT), 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLNVAL)) return true;
  if (p.revents & POLLHUP) return true;
  // A socket whose peer closed: only the reading side reports it.
  if (reading && (p.revents & POLLRDHUP)) return true;
  return false;
}

// Characters per second of a tty's output speed (10 bits a character).
size_t TtyCharsPerSecond(int fd) {
  termios t;
  if (tcgetattr(fd, &t) < 0) return 960;
  switch (cfgetospeed(&t)) {
    case B300: return 30;
    case B600: return 60;
    case B1200: return 120;
    case B2400: return 240;
    case B4800: return 480;
    case B9600: return 960;
    case B19200: return 1920;
    case B38400: return 3840;
    case B57600: return 5760;
    case B115200: return 11520;
    default: return 960;
  }
}

// Blocks SIGPIPE for one Write call, so a write to a reader that is gone
// fails with EPIPE instead of ending the process; a SIGPIPE raised meanwhile
// is taken before the old mask comes back (unless one was already pending).
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_);
    was_blocked_ = sigismember(&old_set_, SIGPIPE) == 1;
  }
  void NoteEpipe() {
    if (was_blocked_ || raised_) return;
    raised_ = true;
    sigset_t pending;
    sigpending(&pending);
    // Pending before us (blocked by the caller) is not ours to take.
    if (sigismember(&pending, SIGPIPE) != 1) raised_ = false;
  }
  ~SigpipeBlock() {
    if (raised_) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    if (!was_blocked_) pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_set_, old_set_;
  bool was_blocked_ = false;
  bool raised_ = false;
};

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
  for (;;) {
    ssize_t r = read(in_, buf, n);
    if (r > 0) return static_cast<int>(r);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // A tty in a mode where read can give 0 without a hang-up (VMIN 0, or
    // an end-of-file key in canonical mode) has not lost carrier.
    if (r == 0 && isatty(in_)) {
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR))) return 0;
    }
    lost_ = true;
    return -1;
  }
}

void FdLine::LearnOutputKind() {
  out_kind_ = OutKind::kOther;
  struct stat st;
  if (out_ < 0 || fstat(out_, &st) < 0) return;
  if (S_ISSOCK(st.st_mode)) {
    out_kind_ = OutKind::kSocket;
  } else if (S_ISFIFO(st.st_mode)) {
    out_kind_ = OutKind::kPipe;
    int size = fcntl(out_, F_GETPIPE_SZ);
    pipe_size_ = size > 0 ? static_cast<size_t>(size) : kPipePage;
  } else if (S_ISCHR(st.st_mode) && isatty(out_)) {
    // Pty slaves are majors 136 to 143; the rest are lines with a bit rate.
    unsigned major_number = major(st.st_rdev);
    if (major_number >= 136 && major_number <= 143) {
      out_kind_ = OutKind::kPty;
    } else {
      out_kind_ = OutKind::kTty;
      tty_piece_ = std::max<size_t>(16, TtyCharsPerSecond(out_) * kTtyPieceMs / 1000);
    }
  }
}

// How much one write(2) may be given now without blocking for long: the
// room a pipe has, what a serial port sends in a fraction of a second, all
// of it elsewhere. 0: no room yet.
size_t FdLine::Piece(size_t left) {
  switch (out_kind_) {
    case OutKind::kPipe: {
      int queued = 0;
      if (ioctl(out_, FIONREAD, &queued) < 0) queued = 0;
      size_t room = pipe_size_ > static_cast<size_t>(queued) ? pipe_size_ - queued : 0;
      return std::min(left, room);
    }
    case OutKind::kTty:
      return std::min(left, tty_piece_);
    default:
      return std::min(left, kBigPiece);
  }
}

bool FdLine::Write(const uint8_t* buf, size_t n) {
  if (n == 0) return !lost_ && out_ >= 0;
  if (out_kind_ == OutKind::kUnknown) LearnOutputKind();
  size_t done = 0;
  if (out_kind_ == OutKind::kSocket) {
    // The socket says itself when it has no room, and raises no SIGPIPE.
    while (done < n) {
      if (lost_ || out_ < 0) return false;
      ssize_t w = send(out_, buf + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitForRoom()) return false;
        continue;
      }
      lost_ = true;
      return false;
    }
    return true;
  }
  SigpipeBlock no_sigpipe;
  bool looked = false;  // room was just reported
  while (done < n) {
    if (lost_ || out_ < 0) return false;
    size_t piece = Piece(n - done);
    // A pipe's room is counted; other descriptors are asked first.
    if (piece == 0 || (out_kind_ != OutKind::kPipe && !looked)) {
      if (!WaitForRoom()) return false;
      looked = true;
      // A pipe that reports room has at least a page free.
      if (piece == 0) piece = std::min(n - done, kPipePage);
    }
    ssize_t w = write(out_, buf + done, piece);
    if (w > 0) {
      done += static_cast<size_t>(w);
      looked = false;
      continue;
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (w < 0 && errno == EPIPE) no_sigpipe.NoteEpipe();
    lost_ = true;
    return false;
  }
  return true;
}

bool FdLine::WaitForRoom() {
  for (;;) {
    pollfd p{out_, POLLOUT, 0};
    int rc = poll(&p, 1, kRoomLookMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))) {
      lost_ = true;
      return false;
    }
    if (rc > 0) return true;
    // No room for a while: is anyone still there?
    if (HungUp(out_, false) || (in_ >= 0 && in_ != out_ && HungUp(in_, true))) {
      lost_ = true;
      return false;
    }
  }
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

BlockingReads::BlockingReads(int fd) {
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &saved_) < 0) return;
  termios t = saved_;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) == 0) fd_ = fd;
}

BlockingReads::~BlockingReads() {
  if (fd_ >= 0) tcsetattr(fd_, TCSANOW, &saved_);
}

}  // namespace quorim
