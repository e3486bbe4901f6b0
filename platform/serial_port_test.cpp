#include "platform/serial_port.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace quorim {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  std::string root, path;
  explicit TempDir(const std::string& extra = "") {
    char tmpl[] = "/tmp/quorim-port-XXXXXX";
    root = path = mkdtemp(tmpl);
    if (!extra.empty()) {
      path += "/" + extra;
      fs::create_directories(path);
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

TEST(SerialPort, ComPortIsTheLinkInTheMainDirectoryElseTtyS) {
  TempDir dir;
  EXPECT_EQ(ComPortPath(dir.path, 1), "/dev/ttyS0");
  EXPECT_EQ(ComPortPath(dir.path, 4), "/dev/ttyS3");
  ASSERT_EQ(symlink("/dev/null", (dir.path + "/COM2").c_str()), 0);
  EXPECT_EQ(ComPortPath(dir.path, 2), dir.path + "/COM2");
  EXPECT_EQ(ComControlPath(dir.path, 2), dir.path + "/COM2.ctl");
  std::string error;
  EXPECT_EQ(OpenComPort(dir.path, 0, {}, &error), nullptr);
  EXPECT_FALSE(error.empty());
  // /dev/null is no terminal: a clear error, no line.
  EXPECT_EQ(OpenComPort(dir.path, 2, {}, &error), nullptr);
  EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
}

TEST(SerialPort, PlainPtyHasNoModemSignalsAndCarrierFollowsTheOtherEnd) {
  TempDir dir;
  Pty pty;
  ASSERT_EQ(symlink(pty.slave.c_str(), (dir.path + "/COM1").c_str()), 0);
  std::string error;
  auto line = OpenComPort(dir.path, 1, {38400, true}, &error);
  ASSERT_NE(line, nullptr) << error;
  auto* tty = dynamic_cast<TtyLine*>(line.get());
  ASSERT_NE(tty, nullptr);
  EXPECT_FALSE(tty->HasModemSignals());  // TIOCMGET gives ENOTTY on a pty
  EXPECT_EQ(line->Name(), "COM1");
  EXPECT_TRUE(line->Carrier());
  line->SetDtr(false);  // no DTR: nothing happens
  EXPECT_TRUE(line->Carrier());
  ASSERT_TRUE(line->Write(std::string("\r\n\xff\x11", 4)));  // raw: nothing translated
  char buf[8];
  ASSERT_EQ(read(pty.master, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("\r\n\xff\x11", 4));
  ASSERT_EQ(write(pty.master, "\x03\x13", 2), 2);  // no signals, no XON/XOFF
  EXPECT_EQ(line->ReadByte(1000), 3);
  EXPECT_EQ(line->ReadByte(1000), 0x13);
  close(pty.master);
  pty.master = -1;
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(line->ReadByte(1000), -2);
}

// A stand-in for the virtual modem's control socket.
struct FakeControl {
  std::string path;
  int listener = -1;
  std::thread thread;
  std::atomic<bool> dcd{false};
  std::string got;  // DTR lines received, in order
  int client = -1;

  explicit FakeControl(const std::string& p) : path(p) {
    listener = ListenUnixSocket(path);
    EXPECT_GE(listener, 0);
    thread = std::thread([this] { Serve(); });
  }
  void Serve() {
    client = accept(listener, nullptr, nullptr);
    if (client < 0) return;
    Send();
    std::string pending;
    char buf[64];
    for (;;) {
      ssize_t r = read(client, buf, sizeof buf);
      if (r <= 0) return;
      pending.append(buf, r);
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string msg = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        got += msg + ";";
        if (msg == "DTR 0") dcd = false;  // a DTR drop ends the call
        Send();
      }
    }
  }
  void Send() {
    const char* m = dcd ? "DCD 1\n" : "DCD 0\n";
    [[maybe_unused]] ssize_t w = write(client, m, 6);
  }
  ~FakeControl() {
    shutdown(listener, SHUT_RDWR);
    if (client >= 0) shutdown(client, SHUT_RDWR);
    thread.join();
    close(listener);
    if (client >= 0) close(client);
  }
};

TEST(SerialPort, VirtualModemPortTakesCarrierAndDtrFromTheControlSocket) {
  // A main directory deep enough that the socket path exceeds sun_path.
  TempDir dir(std::string(60, 'd') + "/" + std::string(60, 'e'));
  Pty pty;
  ASSERT_EQ(symlink(pty.slave.c_str(), (dir.path + "/COM3").c_str()), 0);
  ASSERT_GT(ComControlPath(dir.path, 3).size(), sizeof(sockaddr_un::sun_path));
  FakeControl ctl(ComControlPath(dir.path, 3));
  ctl.dcd = true;
  std::string error;
  auto line = OpenComPort(dir.path, 3, {}, &error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_NE(dynamic_cast<VmodemLine*>(line.get()), nullptr);
  EXPECT_TRUE(line->Carrier());
  line->SetDtr(false);  // answered with the carrier after the change
  EXPECT_FALSE(line->Carrier());
  line->SetDtr(true);
  EXPECT_FALSE(line->Carrier());
  // The pty still talks without carrier (command mode).
  ASSERT_EQ(write(pty.master, "OK", 2), 2);
  EXPECT_EQ(line->ReadByte(1000), 'O');
  line.reset();
  EXPECT_EQ(ctl.got, "DTR 1;DTR 0;DTR 1;");
}

// Keys are read as they come, one at a time, so what the node has not
// taken is still in the pty for a program started on the line; a flood is
// read in blocks and still comes out whole and in order (docs/DECISIONS.md,
// key input and the line's speed).
TEST(SerialPort, VirtualModemPortReadsKeysSinglyAndAFloodInBlocks) {
  TempDir dir;
  Pty pty;
  ASSERT_EQ(symlink(pty.slave.c_str(), (dir.path + "/COM1").c_str()), 0);
  FakeControl ctl(ComControlPath(dir.path, 1));
  ctl.dcd = true;
  std::string error;
  auto line = OpenComPort(dir.path, 1, {}, &error);
  ASSERT_NE(line, nullptr) << error;
  auto waiting_at_least = [&](int n) {
    for (int i = 0; i < 500 && line->InputWaiting() < n; ++i) usleep(10000);
    return line->InputWaiting() >= n;
  };
  ASSERT_EQ(write(pty.master, "abc", 3), 3);
  ASSERT_TRUE(waiting_at_least(3));
  ASSERT_TRUE(line->Carrier());
  EXPECT_EQ(line->ReadByte(0), 'a');
  char rest[8] = {};
  EXPECT_EQ(read(line->HandoverFd(), rest, sizeof rest), 2);
  EXPECT_STREQ(rest, "bc");

  constexpr int kFlood = 6000;
  std::string sent;
  for (int i = 0; i < kFlood; ++i) sent += static_cast<char>(i % 251);
  std::thread writer([&] {
    for (size_t done = 0; done < sent.size();) {
      ssize_t w = write(pty.master, sent.data() + done, sent.size() - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  });
  ASSERT_TRUE(waiting_at_least(2048));
  std::string got;
  ASSERT_TRUE(line->Carrier());
  int b = line->ReadByte(0);
  ASSERT_GE(b, 0);
  got += static_cast<char>(b);
  int in_pty = 0;
  ASSERT_EQ(ioctl(line->HandoverFd(), FIONREAD, &in_pty), 0);
  EXPECT_LT(in_pty, line->InputWaiting());  // a block was taken
  while (got.size() < sent.size()) {
    line->Carrier();
    b = line->ReadByte(2000);
    if (b < 0) break;
    got += static_cast<char>(b);
  }
  writer.join();
  EXPECT_EQ(got, sent);
  // What was read ahead is thrown away with the rest.
  ASSERT_EQ(write(pty.master, std::string(3000, 'x').data(), 3000), 3000);
  ASSERT_TRUE(waiting_at_least(3000));
  line->Carrier();
  EXPECT_EQ(line->ReadByte(0), 'x');
  line->PurgeInput();
  EXPECT_EQ(line->InputWaiting(), 0);
  EXPECT_EQ(line->ReadByte(0), -1);
}

bool WaitForPath(const std::string& p) {
  for (int i = 0; i < 500; ++i) {
    struct stat st;
    if (lstat(p.c_str(), &st) == 0) return true;
    usleep(10000);
  }
  return false;
}

// socat's pty pair, as the lrzsz tests wire a line: the port side loses
// carrier when socat goes away.
TEST(SerialPort, SocatPtyPairCarriesBytesAndLosesCarrierWhenSocatEnds) {
  TempDir dir;
  std::string com = dir.path + "/COM1", far = dir.path + "/far";
  std::string a1 = "PTY,link=" + com + ",raw,echo=0";
  std::string a2 = "PTY,link=" + far + ",raw,echo=0";
  const char* argv[] = {"socat", a1.c_str(), a2.c_str(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ASSERT_TRUE(WaitForPath(com) && WaitForPath(far));
  std::string error;
  auto line = OpenComPort(dir.path, 1, {19200, false}, &error);
  ASSERT_NE(line, nullptr) << error;
  int far_fd = open(far.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(far_fd, 0);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(line->Write(all));
  std::string got;
  char buf[512];
  while (got.size() < all.size()) {
    ssize_t r = read(far_fd, buf, sizeof buf);
    ASSERT_GT(r, 0);
    got.append(buf, r);
  }
  EXPECT_EQ(got, all);
  EXPECT_TRUE(line->Carrier());
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  close(far_fd);
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(line->ReadByte(1000), -2);
  EXPECT_FALSE(line->Write("gone"));
}

}  // namespace
}  // namespace quorim
