/*
 * Serves the COM ports from one thread, in the ppoll loop of Run. Each Port ties a pty, a TCP call
 * and control sockets to a HayesModem: bytes read from the pty or the call go into the modem,
 * which acts through the Actions overrides. Those overrides only queue output in to_port and
 * to_call, and Run flushes the queues at the end of each turn. Start has to succeed before Run,
 * since the loop polls the descriptors it opens.
 */
#include "tools/vmodem/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "tools/vmodem/hayes.h"
#include "tools/vmodem/telnet.h"

namespace quorim::vmodem {

namespace {

// Above this much unsent data a side stops being read, so a flood from
// either end waits in the kernel instead of in our memory.
constexpr size_t kHighWater = 64 * 1024;
// Limits an unfinished control line; a connection that goes past it is closed.
constexpr size_t kMaxControlLine = 256;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Empties a queue and gives its memory back: one call's flood is not kept
// for the next.
void Release(std::string& queue) { std::string().swap(queue); }

// Gives "address:port" for the log, with no brackets round an IPv6 address. An unknown family
// gives "?:0".
std::string PeerName(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  return std::string(host) + ":" + std::to_string(port);
}

// Sends what it can without waiting; returns false when the peer is gone.
bool Flush(int fd, std::string* buf, bool socket) {
  while (!buf->empty()) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of a SIGPIPE that would
    // end the process. The pty has no such flag and relies on the master being non-blocking.
    ssize_t w = socket ? send(fd, buf->data(), buf->size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                       : write(fd, buf->data(), buf->size());
    if (w > 0) {
      buf->erase(0, static_cast<size_t>(w));
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // A full kernel buffer is not a failure: the rest stays in the queue for a later turn.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

// 64 random bits as hex: unique across calls and across restarts of the
// modem.
std::string NewCallId() {
  // Both are static, so the generator is seeded once per process and later ids continue its
  // sequence.
  static std::random_device device;
  static std::mt19937_64 random(
      (static_cast<uint64_t>(device()) << 32) ^ device() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(random()));
  return buf;
}

}  // namespace

// One COM port with all it owns. The modem gets a pointer to this object as its Actions, so the
// Port must stay at one address; the server holds it by unique_ptr for as long as it serves.
struct Server::Port : HayesModem::Actions {
  Server* server;
  int com;
  int tcp_port;
  std::string link, ctl_path, pty_name;
  // -1 means not open, which lets the destructor clean up after a Start that stopped half way.
  int master = -1, slave_keep = -1, listener = -1, ctl_listener = -1;
  struct Control {
    int fd;
    std::string in;
  };
  // A closed connection keeps its place with fd -1 until the end of the turn, because the poll
  // slots refer to entries by index.
  std::vector<Control> controls;
  bool dcd = false;
  std::string call_id;  // names the call that is up, new with each carrier
  // The call: a telnet caller, or our own dial-out.
  int call = -1;
  // True from Dial until FinishConnect: call is then a valid descriptor, but nothing can be sent
  // on it yet.
  bool connecting = false;
  bool telnet = true;
  TelnetCodec codec{true};
  std::string call_name;
  // Output waiting for each side. to_call holds bytes as they go on the wire, telnet encoding
  // included.
  std::string to_call, to_port;
  HayesModem modem;
  // Set once this port has created the file, so that the destructor never removes one that belongs
  // to something else.
  bool made_link = false, made_ctl = false;

  Port(Server* s, const PortSpec& spec) : server(s), com(spec.com), tcp_port(spec.tcp_port),
                                          modem(this, s->opt_.speed) {}

  ~Port() override {
    CloseCall();
    for (auto& c : controls) close(c.fd);
    for (int fd : {master, slave_keep, listener, ctl_listener}) {
      if (fd >= 0) close(fd);
    }
    if (made_link) unlink(link.c_str());
    if (made_ctl) unlink(ctl_path.c_str());
  }

  void Log(const std::string& what) { server->Log("COM" + std::to_string(com) + " " + what); }

  // HayesModem::Actions
  void ToPort(const std::string& bytes) override {
    // With nobody reading the port, results are dropped rather than hoarded.
    if (to_port.size() < kHighWater) to_port += bytes;
  }
  // Bytes sent with no call, or before the connection is up, are dropped.
  void ToCall(const std::string& bytes) override {
    if (call < 0 || connecting) return;
    to_call += telnet ? codec.Encode(bytes) : bytes;
  }
  // Only the change from off to on draws a new id, so a repeated "on" keeps naming the same call.
  // An entry already closed this turn has fd -1; the send to it fails and the result is ignored.
  void SetDcd(bool on) override {
    if (on && !dcd) call_id = NewCallId();
    dcd = on;
    // Straight into the sockets, ahead of the result text still queued for
    // the pty, so the port's owner sees carrier no later than "CONNECT".
    for (auto& c : controls) SendDcd(c.fd);
  }
  void AnswerCall() override {
    Log("answered " + call_name);
    if (telnet) to_call += codec.Greeting();
  }
  // Scripted results are returned at once. A real call only starts here and returns kPending; its
  // outcome reaches the modem later, from FinishConnect, as DialConnected or DialFailed.
  DialOutcome Dial(const std::string& number) override {
    PhoneEntry e = server->opt_.phone_book.Lookup(number);
    switch (e.kind) {
      case PhoneEntry::kBusy: Log("dial " + number + ": BUSY"); return DialOutcome::kBusy;
      case PhoneEntry::kNoDialtone: Log("dial " + number + ": NO DIALTONE"); return DialOutcome::kNoDialtone;
      case PhoneEntry::kNoAnswer: Log("dial " + number + ": NO ANSWER"); return DialOutcome::kNoAnswer;
      case PhoneEntry::kNoCarrier: Log("dial " + number + ": NO CARRIER"); return DialOutcome::kNoCarrier;
      case PhoneEntry::kCall: break;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (getaddrinfo(e.host.c_str(), std::to_string(e.port).c_str(), &hints, &res) != 0 || !res) {
      Log("dial " + number + ": cannot resolve " + e.host);
      return DialOutcome::kNoCarrier;
    }
    int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int rc = fd < 0 ? -1 : connect(fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    // EINPROGRESS is the normal answer of a non-blocking connect. A connect that succeeds at once
    // takes the same path, as the socket is writable at the next poll and carries no error.
    if (fd < 0 || (rc < 0 && errno != EINPROGRESS)) {
      if (fd >= 0) close(fd);
      Log("dial " + number + ": " + e.host + ":" + std::to_string(e.port) + " refused");
      return DialOutcome::kNoCarrier;
    }
    call = fd;
    connecting = true;
    telnet = e.telnet;
    // As the calling side the codec sends no greeting and answers what the far end proposes. A new
    // codec also drops the option state of the call before.
    codec = TelnetCodec(false);
    call_name = e.host + ":" + std::to_string(e.port);
    Log("dial " + number + ": calling " + call_name + (telnet ? "" : " (raw)"));
    return DialOutcome::kPending;
  }
  void EndCall() override {
    if (call < 0) return;
    Log("call with " + call_name + " ended");
    CloseCall();
  }

  // Closes without telling the modem. The flush does not wait, so whatever the kernel will not
  // take now is discarded with the queue. During a connect there is nothing to flush.
  void CloseCall() {
    if (call < 0) return;
    if (!connecting) Flush(call, &to_call, true);  // what the node sent before hanging up
    close(call);
    call = -1;
    connecting = false;
    Release(to_call);
  }

  void SendDcd(int fd) {
    if (dcd) {
      // Which call this is, ahead of its carrier: a node started again can
      // tell the call it served from a new one.
      const std::string c = "CALL " + call_id + "\n";
      [[maybe_unused]] ssize_t n = send(fd, c.data(), c.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Both messages are 6 bytes long, which is the length passed to send.
    const char* m = dcd ? "DCD 1\n" : "DCD 0\n";
    [[maybe_unused]] ssize_t w = send(fd, m, 6, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // Makes the pty, its link, the control socket and the TCP listener, in that order. On failure it
  // returns with *error set and leaves what was already made to the destructor.
  bool Start(std::string* error) {
    std::string name = "COM" + std::to_string(com);
    link = server->opt_.dir + "/" + name;
    ctl_path = link + ".ctl";
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) {
      *error = std::string("cannot make a pty: ") + strerror(errno);
      return false;
    }
    pty_name = ptsname(master);
    // Holding the slave open keeps the master from seeing a hang-up while
    // no program has the port open.
    slave_keep = open(pty_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios t;
    if (slave_keep < 0 || tcgetattr(slave_keep, &t) < 0) {
      *error = pty_name + ": " + strerror(errno);
      return false;
    }
    // Raw mode turns off echo, line editing and newline translation, which would alter the bytes
    // passing through. The settings belong to the terminal, so a program that opens the port later
    // finds them in place.
    cfmakeraw(&t);
    // CLOCAL makes the terminal ignore modem control lines, and clearing HUPCL stops the last
    // close from dropping them. Carrier and DTR travel over the control socket instead.
    t.c_cflag |= CLOCAL;
    t.c_cflag &= ~HUPCL;
    tcsetattr(slave_keep, TCSANOW, &t);
    SetNonBlocking(master);

    struct stat st;
    // lstat examines the link itself, so one whose pty is long gone is still found and replaced.
    // Anything that is not a link stops the start and is left alone.
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        *error = link + " exists and is not a link";
        return false;
      }
      unlink(link.c_str());  // left by an earlier run
    }
    if (symlink(pty_name.c_str(), link.c_str()) < 0) {
      *error = link + ": " + strerror(errno);
      return false;
    }
    made_link = true;
    if (lstat(ctl_path.c_str(), &st) == 0) {
      // Same rule as for the link: a leftover socket is replaced, another kind of file is kept and
      // reported.
      if (!S_ISSOCK(st.st_mode)) {
        *error = ctl_path + " exists and is not a socket";
        return false;
      }
      unlink(ctl_path.c_str());
    }
    ctl_listener = ListenUnixSocket(ctl_path);
    if (ctl_listener < 0) {
      *error = ctl_path + ": " + strerror(errno);
      return false;
    }
    made_ctl = true;
    SetNonBlocking(ctl_listener);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (getaddrinfo(server->opt_.listen_address.c_str(), std::to_string(tcp_port).c_str(), &hints, &res) != 0) {
      *error = "bad listen address " + server->opt_.listen_address;
      return false;
    }
    listener = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    // Lets a restarted modem bind its port while connections of the earlier run are still in
    // TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc = listener < 0 ? -1 : bind(listener, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (rc < 0 || listen(listener, 4) < 0) {
      *error = "cannot listen on " + server->opt_.listen_address + ":" + std::to_string(tcp_port) +
               ": " + strerror(errno);
      return false;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // With port 0 the kernel picks the number; reading it back lets Server::Start print the real
    // one.
    getsockname(listener, reinterpret_cast<sockaddr*>(&ss), &len);
    tcp_port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return true;
  }

  // Passes the pty's bytes to the modem until none are left. It is called when poll reports input,
  // and also by ReadControl just before DTR drops.
  void ReadMaster(int64_t now) {
    char buf[4096];
    for (;;) {
      // Tested before each read, as every block may add to to_call. Off line the port is still
      // read, so commands get through even when the queue is full.
      if (modem.state() == HayesModem::State::kOnline && to_call.size() >= kHighWater) return;
      ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) return;
      modem.FromPort(std::string(buf, r), now);
    }
  }

  // Takes the connection even when the line is in use, so that the caller can be told BUSY before
  // it is closed. The modem is asked only if no call exists, which keeps a second caller from
  // disturbing the first.
  void AcceptCaller(int64_t now) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    std::string who = PeerName(ss);
    if (call >= 0 || !modem.IncomingCall(now)) {
      Log("call from " + who + " refused: line busy");
      [[maybe_unused]] ssize_t w = send(fd, "BUSY\r\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      return;
    }
    int one = 1;
    // Sends small writes at once; otherwise single typed characters could wait for earlier data to
    // be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    call = fd;
    connecting = false;
    telnet = true;
    // Option state belongs to one connection, so each caller starts with a new codec, in the
    // server role.
    codec = TelnetCodec(true);
    call_name = who;
    to_call.clear();
    Log("call from " + who);
  }

  // A caller who does not read what we send (the answers to its own telnet
  // requests included) is not read from either, so its requests wait in the
  // kernel instead of their answers in our memory.
  bool CallReadable() const { return to_port.size() < kHighWater && to_call.size() < kHighWater; }

  // Reads until the socket is empty, a queue reaches the limit or the call ends. An end of stream
  // and a real error are treated alike.
  void ReadCall(int64_t now) {
    char buf[4096];
    for (;;) {
      // Checked for each block, since the data may fill to_port and the telnet answers to_call.
      if (!CallReadable()) return;
      ssize_t r = recv(call, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        std::string data, reply;
        if (telnet) {
          codec.Decode(reinterpret_cast<uint8_t*>(buf), r, &data, &reply);
          to_call += reply;
        } else {
          data.assign(buf, r);
        }
        // A block may hold nothing but telnet commands, which leaves no data for the modem.
        if (!data.empty()) modem.FromCall(data);
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (r < 0 && errno == EINTR) continue;
      Log("call with " + call_name + " closed by the far side");
      close(call);
      // Cleared before the modem is told, so an EndCall or ToCall it makes in response finds no
      // call and does nothing.
      call = -1;
      Release(to_call);
      modem.CallerGone();
      if (modem.state() == HayesModem::State::kDialing) modem.DialFailed(DialOutcome::kNoCarrier);
      (void)now;
      return;
    }
  }

  void FinishConnect(int64_t now) {
    // A writable socket only shows that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(call, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Log("dial " + call_name + ": " + strerror(err));
      close(call);
      call = -1;
      connecting = false;
      modem.DialFailed(DialOutcome::kNoCarrier);
      return;
    }
    // Has to come before DialConnected, because ToCall drops whatever the modem sends while this
    // is set.
    connecting = false;
    int one = 1;
    setsockopt(call, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Log("connected to " + call_name);
    modem.DialConnected(now);
  }

  // Empties the socket first, then handles the complete lines and keeps an unfinished one for next
  // time. Nothing called from here adds to controls, so the reference c stays valid.
  void ReadControl(size_t k, int64_t now) {
    Control& c = controls[k];
    char buf[256];
    for (;;) {
      ssize_t r = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        c.in.append(buf, r);
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (r < 0 && errno == EINTR) continue;
      close(c.fd);
      c.fd = -1;  // DTR stays as it was: a closed port does not hang up
      return;
    }
    size_t nl;
    while ((nl = c.in.find('\n')) != std::string::npos) {
      std::string msg = c.in.substr(0, nl);
      c.in.erase(0, nl + 1);
      if (msg == "DTR 0" || msg == "DTR 1") {
        bool on = msg == "DTR 1";
        if (!on) ReadMaster(now);  // what the node wrote before it dropped DTR goes out first
        // Only a change is logged, but the modem is given the state each time.
        if (on != modem.dtr()) Log(on ? "DTR on" : "DTR off");
        modem.SetDtr(on);
      }
      // Every complete line is answered with the carrier state, even one that is not a DTR
      // command. During a call, "DTR 1" brings back the CALL line followed by "DCD 1".
      SendDcd(c.fd);
    }
    // By now only the unfinished tail is left, so many short lines arriving together do not count
    // against the limit.
    if (c.in.size() > kMaxControlLine) {
      close(c.fd);
      c.fd = -1;
    }
  }
};

Server::Server(ServerOptions options) : opt_(std::move(options)) {}

Server::~Server() {
  ports_.clear();
  // Descriptor 2 is the default, standard error, and is not ours to close.
  if (log_fd_ > 2) close(log_fd_);
}

void Server::Log(const std::string& line) {
  time_t now = time(nullptr);
  tm t;
  localtime_r(&now, &t);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &t);
  // The line is built whole and goes out in one write; O_APPEND puts it at the end of a log file.
  std::string out = stamp + line + "\n";
  [[maybe_unused]] ssize_t w = write(log_fd_, out.data(), out.size());
}

bool Server::Start(std::string* error) {
  if (!opt_.log_path.empty()) {
    log_fd_ = open(opt_.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd_ < 0) {
      *error = opt_.log_path + ": " + strerror(errno);
      // Back to standard error, so that Log and the destructor do not work with -1.
      log_fd_ = 2;
      return false;
    }
  }
  // With no ports given, a default PortSpec serves COM1 on any free TCP port.
  if (opt_.ports.empty()) opt_.ports.push_back(PortSpec{});
  for (const PortSpec& spec : opt_.ports) {
    auto port = std::make_unique<Port>(this, spec);
    // The port that failed is destroyed on return and removes its own files; the ones started
    // before it stay until the Server goes.
    if (!port->Start(error)) return false;
    ports_.push_back(std::move(port));
  }
  for (auto& p : ports_) {
    std::printf("COM%d %s %s:%d\n", p->com, p->pty_name.c_str(), opt_.listen_address.c_str(), p->tcp_port);
    p->Log("ready on " + p->pty_name + ", answering " + opt_.listen_address + ":" + std::to_string(p->tcp_port));
  }
  // Standard output is fully buffered when it is a pipe, and a program waiting for the ready lines
  // would not see them without this.
  std::fflush(stdout);
  return true;
}

void Server::Run(volatile sig_atomic_t* stop) {
  sigset_t block, waitmask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  // Blocked outside the wait, a signal that arrives after the test of *stop stays pending and
  // interrupts the next ppoll instead of being missed until its timeout. waitmask receives the
  // caller's mask, from which the two signals are then removed.
  sigprocmask(SIG_BLOCK, &block, &waitmask);
  sigdelset(&waitmask, SIGINT);
  sigdelset(&waitmask, SIGTERM);

  enum Kind { kMaster, kListener, kCtlListener, kCtl, kCall };
  struct Slot {
    Port* port;
    Kind kind;
    size_t index;
  };
  std::vector<pollfd> fds;
  std::vector<Slot> slots;
  while (!*stop) {
    fds.clear();
    slots.clear();
    int64_t now = Clock().MonotonicMs();
    // Waits a second at most, less if a modem deadline is nearer. With now at 5000 and a deadline
    // at 5250, the wait is 250 ms.
    int64_t next = now + 1000;
    for (auto& up : ports_) {
      Port* p = up.get();
      short master_events = POLLIN;
      // The same condition makes ReadMaster return without reading; polling for input anyway would
      // wake the loop at once, over and over.
      if (p->modem.state() == HayesModem::State::kOnline && p->to_call.size() >= kHighWater) master_events = 0;
      if (!p->to_port.empty()) master_events |= POLLOUT;
      fds.push_back({p->master, master_events, 0});
      slots.push_back({p, kMaster, 0});
      fds.push_back({p->listener, POLLIN, 0});
      slots.push_back({p, kListener, 0});
      fds.push_back({p->ctl_listener, POLLIN, 0});
      slots.push_back({p, kCtlListener, 0});
      for (size_t k = 0; k < p->controls.size(); ++k) {
        fds.push_back({p->controls[k].fd, POLLIN, 0});
        slots.push_back({p, kCtl, k});
      }
      if (p->call >= 0) {
        // A connect in progress is reported as writability. With no events asked for, poll still
        // reports errors and hang-ups.
        short ev = p->connecting ? POLLOUT : 0;
        if (!p->connecting && p->CallReadable()) ev |= POLLIN;
        if (!p->to_call.empty()) ev |= POLLOUT;
        fds.push_back({p->call, ev, 0});
        slots.push_back({p, kCall, 0});
      }
      int64_t d = p->modem.NextDeadline();
      if (d >= 0 && d < next) next = d;
    }
    int64_t wait = next - now;
    if (wait < 0) wait = 0;
    timespec ts{static_cast<time_t>(wait / 1000), static_cast<long>((wait % 1000) * 1000000)};
    int rc = ppoll(fds.data(), fds.size(), &ts, &waitmask);
    if (rc < 0 && errno != EINTR) break;
    // The wait may have taken up to a second, so the handlers and Tick get a new time.
    now = Clock().MonotonicMs();
    if (rc > 0) {
      // The port's bytes before its control lines: what the node wrote
      // before dropping DTR still reaches the caller.
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < fds.size(); ++i) {
          if (!fds[i].revents) continue;
          Slot& s = slots[i];
          Port* p = s.port;
          bool first = s.kind == kMaster || s.kind == kCall;
          // Pass 0 handles ptys and calls, pass 1 the listeners and control sockets.
          if ((pass == 0) != first) continue;
          switch (s.kind) {
            case kMaster:
              if (fds[i].revents & POLLIN) p->ReadMaster(now);
              break;
            case kCall:
              // An earlier handler may have closed this call or dialled another since the poll;
              // the descriptor in the slot shows whether the event still applies.
              if (p->call != fds[i].fd) break;  // ended meanwhile
              if (p->connecting) {
                if (fds[i].revents & (POLLOUT | POLLERR | POLLHUP)) p->FinishConnect(now);
              } else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                p->ReadCall(now);
              }
              break;
            case kListener:
              p->AcceptCaller(now);
              break;
            case kCtlListener: {
              int fd = accept4(p->ctl_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
              if (fd >= 0) {
                p->controls.push_back({fd, {}});
                // A new connection learns the carrier state at once, without having to ask.
                p->SendDcd(fd);
              }
              break;
            }
            case kCtl:
              // The index finds the entry, and the descriptor confirms that it is still the one
              // polled.
              if (s.index < p->controls.size() && p->controls[s.index].fd == fds[i].fd)
                p->ReadControl(s.index, now);
              break;
          }
        }
      }
    }
    for (auto& up : ports_) {
      Port* p = up.get();
      // Only now is removal allowed: the slots that held indices have all been handled and are
      // rebuilt next turn.
      std::erase_if(p->controls, [](const Port::Control& c) { return c.fd < 0; });
      // Runs on each turn, timeout or not, and ahead of the flushes so that output it queues
      // leaves in the same turn.
      p->modem.Tick(now);
      if (!p->to_port.empty()) Flush(p->master, &p->to_port, false);
      // A failed flush means the far side is gone. The call is taken down as in ReadCall, with
      // call cleared before the modem hears of it.
      if (p->call >= 0 && !p->connecting && !p->to_call.empty() && !Flush(p->call, &p->to_call, true)) {
        p->Log("call with " + p->call_name + " lost");
        close(p->call);
        p->call = -1;
        Release(p->to_call);
        p->modem.CallerGone();
      }
    }
  }
  sigprocmask(SIG_SETMASK, &waitmask, nullptr);
}

}  // namespace quorim::vmodem
