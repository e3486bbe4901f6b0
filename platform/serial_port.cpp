#include "platform/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace quorim {

namespace {

// How long SetDtr waits for the virtual modem to confirm; it answers at
// once, so this only bounds a modem that died.
constexpr int64_t kDtrReplyMs = 2000;

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ComPortPath(const std::string& main_dir, int n) {
  std::string link = Join(main_dir, "COM" + std::to_string(n));
  if (Exists(link)) return link;
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::string ComControlPath(const std::string& main_dir, int n) {
  return Join(main_dir, "COM" + std::to_string(n) + ".ctl");
}

namespace {

// Runs fn(address) for a Unix socket path; a path too long for sun_path is
// reached through /proc/self/fd/<its directory>.
template <typename Fn>
int WithUnixAddress(const std::string& path, Fn fn) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string target = path;
  int dir_fd = -1;
  if (target.size() >= sizeof addr.sun_path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    target = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + base;
    if (target.size() >= sizeof addr.sun_path) {
      close(dir_fd);
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  memcpy(addr.sun_path, target.c_str(), target.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = fd < 0 ? -1 : fn(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t{sizeof addr});
  int saved = errno;
  if (dir_fd >= 0) close(dir_fd);
  if (rc < 0) {
    if (fd >= 0) close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

int ConnectUnixSocket(const std::string& path) {
  return WithUnixAddress(path, [](int fd, sockaddr* a, socklen_t len) { return connect(fd, a, len); });
}

int ListenUnixSocket(const std::string& path) {
  return WithUnixAddress(path, [](int fd, sockaddr* a, socklen_t len) {
    return bind(fd, a, len) < 0 ? -1 : listen(fd, 8);
  });
}

TtyLine::TtyLine(int fd, std::string name) : FdLine(fd, fd, true, std::move(name)) {
  int bits = 0;
  modem_signals_ = ioctl(fd, TIOCMGET, &bits) == 0;
}

bool TtyLine::Carrier() {
  if (!FdLine::Carrier()) return false;
  if (!modem_signals_) return true;
  int bits = 0;
  if (ioctl(in_fd(), TIOCMGET, &bits) < 0) return false;
  return (bits & TIOCM_CAR) != 0;
}

void TtyLine::SetDtr(bool on) {
  if (!modem_signals_) return;
  int rts = TIOCM_RTS;
  ioctl(in_fd(), TIOCMBIS, &rts);  // RTS stays on either way
  int dtr = TIOCM_DTR;
  ioctl(in_fd(), on ? TIOCMBIS : TIOCMBIC, &dtr);
}

bool TtyLine::SetBaudRate(int bps) { return FdLine::SetBaudRate(bps); }

VmodemLine::VmodemLine(int fd, int ctl, std::string name)
    : FdLine(fd, fd, true, std::move(name)), ctl_(ctl) {
  int flags = fcntl(ctl_, F_GETFL);
  fcntl(ctl_, F_SETFL, flags | O_NONBLOCK);  // our own socket, never handed on
  // The modem tells us its carrier as soon as we connect.
  Pump(kDtrReplyMs);
}

VmodemLine::~VmodemLine() {
  if (ctl_ >= 0) close(ctl_);
}

bool VmodemLine::Pump(int64_t wait_ms) {
  got_dcd_ = false;
  int64_t deadline = Clock().MonotonicMs() + wait_ms;
  for (;;) {
    char buf[256];
    ssize_t r = recv(ctl_, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) {
      pending_.append(buf, r);
      size_t nl;
      while ((nl = pending_.find('\n')) != std::string::npos) {
        std::string msg = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!msg.empty() && msg.back() == '\r') msg.pop_back();
        if (msg.rfind("CALL ", 0) == 0) call_id_ = msg.substr(5);
        if (msg == "DCD 1" || msg == "DCD 0") {
          dcd_ = msg == "DCD 1";
          got_dcd_ = true;
        }
      }
      continue;
    }
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ctl_lost_ = true;
      dcd_ = false;
      return false;
    }
    if (r < 0 && errno == EINTR) continue;
    if (got_dcd_ || wait_ms <= 0) return true;
    int64_t left = deadline - Clock().MonotonicMs();
    if (left <= 0 || !Clock().WaitReadable(ctl_, left)) return true;
  }
}

namespace {
// More bytes waiting than a caller types or pastes between two keys read:
// a flood, read in blocks of kFloodBlock.
constexpr int kFloodBytes = 1024;
constexpr size_t kFloodBlock = 1024;
}  // namespace

bool VmodemLine::Carrier() {
  if (ctl_lost_ || ReadSawEnd() || in_fd() < 0) return false;
  // One look at the pty and the control socket together: this runs before
  // every key and every write, so it is one system call while nothing
  // changed, and the socket is read only when the modem said something.
  input_seen_ = false;
  pollfd p[2] = {{in_fd(), POLLIN | POLLRDHUP, 0}, {ctl_, POLLIN, 0}};
  if (poll(p, 2, 0) > 0) {
    if (p[0].revents & (POLLERR | POLLNVAL | POLLHUP | POLLRDHUP)) return FdLine::Carrier();
    input_seen_ = (p[0].revents & POLLIN) != 0;
    if (p[1].revents != 0) Pump(0);
  }
  return dcd_ && !ctl_lost_;
}

std::string VmodemLine::CallId() {
  if (!Carrier()) return {};
  return call_id_;
}

int VmodemLine::Read(uint8_t* buf, size_t n, int64_t timeout_ms) {
  if (n == 0) return 0;
  if (ahead_pos_ < ahead_.size()) {
    size_t k = std::min(n, ahead_.size() - ahead_pos_);
    std::memcpy(buf, ahead_.data() + ahead_pos_, k);
    ahead_pos_ += k;
    if (ahead_pos_ == ahead_.size()) {
      ahead_.clear();
      ahead_pos_ = 0;
    }
    return static_cast<int>(k);
  }
  if (input_seen_ && !ReadSawEnd()) {
    // Bytes are there: read() returns at once whatever the tty's mode.
    input_seen_ = false;
    int waiting = 0;
    if (n < kFloodBlock && ioctl(in_fd(), FIONREAD, &waiting) == 0 && waiting > kFloodBytes) {
      // Byte by byte a flood costs a system call and a kernel wake-up a
      // byte; a block costs one.
      uint8_t block[kFloodBlock];
      ssize_t r = read(in_fd(), block, sizeof block);
      if (r > 0) {
        size_t k = std::min(n, static_cast<size_t>(r));
        std::memcpy(buf, block, k);
        ahead_.assign(reinterpret_cast<char*>(block) + k, static_cast<size_t>(r) - k);
        return static_cast<int>(k);
      }
    } else {
      ssize_t r = read(in_fd(), buf, n);
      if (r > 0) return static_cast<int>(r);
    }
    // Nothing after all, or the end: the plain path tells which.
  }
  input_seen_ = false;
  return FdLine::Read(buf, n, timeout_ms);
}

int VmodemLine::InputWaiting() {
  return FdLine::InputWaiting() + static_cast<int>(ahead_.size() - ahead_pos_);
}

void VmodemLine::PurgeInput() {
  input_seen_ = false;
  ahead_.clear();
  ahead_pos_ = 0;
  FdLine::PurgeInput();
}

int VmodemLine::HandoverFd() const {
  input_seen_ = false;
  return FdLine::HandoverFd();
}

void VmodemLine::SetDtr(bool on) {
  if (ctl_lost_) return;
  const char* msg = on ? "DTR 1\n" : "DTR 0\n";
  if (WriteWithoutSigpipe(ctl_, msg, 6) != 6) {
    ctl_lost_ = true;
    return;
  }
  Pump(kDtrReplyMs);  // the modem's answer carries its carrier after the change
}

namespace {

bool ConfigureTty(int fd, const PortSettings& s, std::string* error) {
  termios t;
  if (tcgetattr(fd, &t) < 0) {
    *error = std::string("not a terminal: ") + strerror(errno);
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | HUPCL | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (s.rts_cts) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (s.bit_rate > 0) {
    speed_t speed = BaudConstant(s.bit_rate);
    if (speed == B0) {
      *error = "bit rate " + std::to_string(s.bit_rate) + " not supported";
      return false;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  if (tcsetattr(fd, TCSANOW, &t) < 0) {
    *error = std::string("cannot set the line: ") + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Line> OpenTty(const std::string& path, const std::string& ctl_path,
                              const PortSettings& settings, const std::string& name,
                              std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  // O_NONBLOCK so the open does not wait for carrier; cleared right after,
  // since a child given the line expects a blocking descriptor.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + strerror(errno);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!ConfigureTty(fd, settings, error)) {
    *error = path + ": " + *error;
    close(fd);
    return nullptr;
  }
  if (!ctl_path.empty() && Exists(ctl_path)) {
    int ctl = ConnectUnixSocket(ctl_path);
    if (ctl < 0) {
      *error = ctl_path + ": " + strerror(errno);
      close(fd);
      return nullptr;
    }
    auto line = std::make_unique<VmodemLine>(fd, ctl, name);
    line->SetDtr(true);
    return line;
  }
  auto line = std::make_unique<TtyLine>(fd, name);
  line->SetDtr(true);
  return line;
}

std::unique_ptr<Line> OpenComPort(const std::string& main_dir, int n, const PortSettings& settings,
                                  std::string* error) {
  if (n < 1) {
    if (error) *error = "no COM port " + std::to_string(n);
    return nullptr;
  }
  std::string link = Join(main_dir, "COM" + std::to_string(n));
  std::string ctl = Exists(link) ? ComControlPath(main_dir, n) : std::string();
  return OpenTty(ComPortPath(main_dir, n), ctl, settings, "COM" + std::to_string(n), error);
}

}  // namespace quorim
