#include "platform/fd_line.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

struct PipePair {
  // our.Read <- far_write ; our.Write -> far_read
  int far_read = -1, far_write = -1;
  std::unique_ptr<FdLine> line;
  PipePair() {
    int to_us[2], from_us[2];
    EXPECT_EQ(pipe2(to_us, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(from_us, O_CLOEXEC), 0);
    far_write = to_us[1];
    far_read = from_us[0];
    line = std::make_unique<FdLine>(to_us[0], from_us[1], true, "pipes");
  }
  ~PipePair() {
    line.reset();
    if (far_read >= 0) close(far_read);
    if (far_write >= 0) close(far_write);
  }
};

TEST(FdLine, PipePairCarriesBytesAndEndOfFileIsCarrierLoss) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  PipePair p;
  EXPECT_TRUE(p.line->Carrier());
  uint8_t buf[16];
  int64_t before = clock.MonotonicMs();
  EXPECT_EQ(p.line->Read(buf, sizeof buf, 1000), 0);  // time-out on the clock
  EXPECT_EQ(clock.MonotonicMs() - before, 1000);

  ASSERT_EQ(write(p.far_write, "abc", 3), 3);
  EXPECT_EQ(p.line->InputWaiting(), 3);
  EXPECT_EQ(p.line->Read(buf, sizeof buf, 1000), 3);
  EXPECT_TRUE(p.line->Write(std::string("\xff\x00", 2)));
  ASSERT_EQ(read(p.far_read, buf, sizeof buf), 2);
  EXPECT_EQ(buf[0], 0xff);

  ASSERT_EQ(write(p.far_write, "z", 1), 1);
  close(p.far_write);
  p.far_write = -1;
  EXPECT_FALSE(p.line->Carrier());
  EXPECT_EQ(p.line->ReadByte(1000), 'z');  // what was sent before the close
  EXPECT_EQ(p.line->ReadByte(1000), -2);
  EXPECT_FALSE(p.line->Write("x"));
}

TEST(FdLine, WritingToAClosedReaderFailsWithoutSigpipe) {
  PipePair p;
  close(p.far_read);
  p.far_read = -1;
  EXPECT_FALSE(p.line->Carrier());
  EXPECT_FALSE(p.line->Write("lost"));  // the process is still alive
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(FdLine, SocketPeerClosingIsCarrierLoss) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  FdLine line(sv[0], sv[0], true, "socket");
  EXPECT_TRUE(line.Carrier());
  close(sv[1]);
  EXPECT_FALSE(line.Carrier());
  EXPECT_EQ(line.ReadByte(1000), -2);
  EXPECT_FALSE(line.Write("x"));
}

TEST(FdLine, WriteWaitsForRoomWhileTheReaderDrains) {
  PipePair p;
  constexpr size_t kSize = 1 << 20;  // far more than a pipe holds
  std::vector<uint8_t> data(kSize);
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    uint8_t buf[8192];
    for (;;) {
      ssize_t r = read(p.far_read, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
      if (got.size() >= kSize) break;
    }
  });
  EXPECT_TRUE(p.line->Write(data.data(), data.size()));
  reader.join();
  EXPECT_EQ(got, data);
}

// A write that has no room (the far side stopped reading) still notices
// that the far side hung up, instead of waiting for room for ever.
TEST(FdLine, BlockedWriteEndsWhenTheFarSideHangsUp) {
  PipePair p;
  std::vector<uint8_t> data(1 << 20, 'x');
  std::thread hangup([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(p.far_write);
    p.far_write = -1;
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.line->Write(data.data(), data.size()));
  hangup.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Through a pty, as through a socat pair: big buffers arrive whole and in
// order (and reads take up to 4 KiB at once).
TEST(FdLine, PtyCarriesABigWriteWhole) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  FdLine line(slave, slave, true, "pty");
  constexpr size_t kSize = 300000;
  std::vector<uint8_t> data(kSize);
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    uint8_t buf[8192];
    while (got.size() < kSize) {
      ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
  });
  EXPECT_TRUE(line.Write(data.data(), data.size()));
  reader.join();
  EXPECT_EQ(got, data);
  std::vector<uint8_t> back(5000, 'b');
  ASSERT_EQ(write(master, back.data(), back.size()), 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint8_t buf[8192];
  int n = line.Read(buf, sizeof buf, 1000);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8192);
  close(master);
}

// A pty with no modem signals, as socat makes one: carrier while the far
// side is open; its close is carrier loss.
TEST(FdLine, PlainPtyLosesCarrierWhenTheMasterCloses) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  FdLine line(slave, slave, true, "pty");
  EXPECT_TRUE(line.Carrier());
  EXPECT_TRUE(line.SetBaudRate(38400));
  EXPECT_FALSE(line.SetBaudRate(12345));
  ASSERT_EQ(write(master, "\x04\xff", 2), 2);  // ^D is data in raw mode
  uint8_t buf[4];
  EXPECT_EQ(line.Read(buf, sizeof buf, 1000), 2);
  EXPECT_EQ(buf[0], 4);
  EXPECT_TRUE(line.Write("up"));
  ASSERT_EQ(read(master, buf, sizeof buf), 2);
  close(master);
  EXPECT_FALSE(line.Carrier());
  EXPECT_EQ(line.ReadByte(1000), -2);
}

// The line handed to a child as standard input and output; the child's exit
// leaves it working for the parent.
TEST(FdLine, ChildGetsTheLineAsStdioAndItsExitKeepsTheLineUp) {
  PipePair p;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!AttachLineToStdio(*p.line)) _exit(99);
    execl("/bin/sh", "sh", "-c", "read x; echo \"got:$x\"", static_cast<char*>(nullptr));
    _exit(98);
  }
  ASSERT_EQ(write(p.far_write, "hello\n", 6), 6);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char buf[32] = {};
  ASSERT_EQ(read(p.far_read, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "got:hello\n");
  EXPECT_TRUE(p.line->Carrier());
  EXPECT_TRUE(p.line->Write("still here"));
  ASSERT_EQ(read(p.far_read, buf, sizeof buf), 10);
}

TEST(FdLine, MemoryLinesCannotBeHandedToAChild) {
  struct NoFd : FdLine {
    NoFd() : FdLine(-1, -1, false, "none") {}
  } none;
  EXPECT_FALSE(AttachLineToStdio(none));
  EXPECT_EQ(none.ReadByte(0), -2);
}

}  // namespace
}  // namespace quorim

namespace quorim {
namespace {

// A program handed the line in its own mode (VMIN 0) read end-of-file
// whenever the caller had not typed yet (decision: programs handed the
// line read it blocking).
TEST(BlockingReads, TheLineWaitsForAByteWhileItLivesAndItsModeComesBack) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  {
    const BlockingReads blocking(slave);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(t.c_lflag & ICANON, 0u);  // the rest of the mode stays raw
  }
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  { const BlockingReads none(p[0]); }  // no terminal: nothing to do
  { const BlockingReads none(-1); }
  for (int fd : {master, slave, p[0], p[1]}) close(fd);
}

}  // namespace
}  // namespace quorim
