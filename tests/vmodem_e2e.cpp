// End to end through the real vmodem program: telnet callers (the real
// telnet client and a raw TCP caller), the port side opened with the port
// layer, dial-out through the phone book.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/piped_child.h"

#include "common/services/modem.h"
#include "platform/fd_line.h"
#include "platform/serial_port.h"

extern char** environ;

namespace quorim {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

int64_t NowMs() { return testing::RealNowMs(); }

using Child = testing::PipedChild;

// Reads the port until needle arrives or ms pass.
std::string PortUntil(Line& line, const std::string& needle, int ms) {
  std::string got;
  int64_t end = NowMs() + ms;
  uint8_t buf[512];
  while (got.find(needle) == std::string::npos && NowMs() < end) {
    int r = line.Read(buf, sizeof buf, 50);
    if (r < 0) break;
    got.append(reinterpret_cast<char*>(buf), r);
  }
  return got;
}

std::string PortBytes(Line& line, size_t n, int ms) {
  std::string got;
  int64_t end = NowMs() + ms;
  uint8_t buf[512];
  while (got.size() < n && NowMs() < end) {
    int r = line.Read(buf, std::min(sizeof buf, n - got.size()), 50);
    if (r < 0) break;
    got.append(reinterpret_cast<char*>(buf), r);
  }
  return got;
}

int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(fd, 4);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

std::string SocketBytes(int fd, size_t n, int ms) {
  std::string got;
  int64_t end = NowMs() + ms;
  while (got.size() < n && NowMs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[1024];
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, r);
  }
  return got;
}

bool SocketClosed(int fd, int ms) {
  int64_t end = NowMs() + ms;
  while (NowMs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[256];
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return true;
  }
  return false;
}

class VmodemE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-vmodem-XXXXXX";
    dir = mkdtemp(tmpl);
    listener = Listen(&listener_port);
    std::ofstream(dir + "/phone.book") << "555-1234 127.0.0.1:" << listener_port << " raw\n"
                                       << "555-0001 BUSY\n555-0002 NO DIALTONE\n";
    vmodem = Child::Spawn({std::string(QUORIM_BIN_DIR) + "/vmodem", "--dir", dir, "--port", "1:0",
                           "--phonebook", dir + "/phone.book", "--log", dir + "/vmodem.log"});
    std::string ready = vmodem.ReadUntil("\n", 10000);
    size_t colon = ready.rfind(':');
    ASSERT_NE(colon, std::string::npos) << ready;
    tcp_port = std::stoi(ready.substr(colon + 1));
    std::string error;
    line = OpenComPort(dir, 1, {115200, true}, &error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_NE(dynamic_cast<VmodemLine*>(line.get()), nullptr);
    ASSERT_TRUE(line->Write("ATE0\r"));
    ASSERT_NE(PortUntil(*line, "OK", 5000).find("OK"), std::string::npos);
  }
  void TearDown() override {
    line.reset();
    vmodem.Stop();
    close(listener);
    // The program removes its link and socket when it ends.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/COM1")));
    EXPECT_FALSE(fs::exists(dir + "/COM1.ctl"));
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A caller through the real telnet client.
  Child Telnet() {
    return Child::Spawn({"telnet", "-8", "-E", "127.0.0.1", std::to_string(tcp_port)});
  }
  void Answer() {
    ASSERT_NE(PortUntil(*line, "RING", 5000).find("RING"), std::string::npos);
    EXPECT_FALSE(line->Carrier());
    ASSERT_TRUE(line->Write("ATA\r"));
    ASSERT_NE(PortUntil(*line, "CONNECT 115200\r\n", 5000).find("CONNECT 115200\r\n"), std::string::npos);
    EXPECT_TRUE(line->Carrier());  // carrier is up by the time CONNECT is read
  }
  std::string dir;
  int listener = -1, listener_port = 0, tcp_port = 0;
  Child vmodem;
  std::unique_ptr<Line> line;
};

TEST_F(VmodemE2e, TelnetCallerRingsIsAnsweredTalksAndHangsUp) {
  Child telnet = Telnet();
  Answer();
  ASSERT_TRUE(line->Write("Welcome, caller\r\n"));
  EXPECT_NE(telnet.ReadUntil("Welcome, caller", 5000).find("Welcome, caller"), std::string::npos);
  ASSERT_EQ(write(telnet.in, "hi node\n", 8), 8);
  EXPECT_NE(PortUntil(*line, "hi node", 5000).find("hi node"), std::string::npos);
  // The caller quits: carrier drops and the modem says so.
  close(telnet.in);
  telnet.in = -1;
  EXPECT_TRUE(telnet.WaitExit(5000));
  EXPECT_NE(PortUntil(*line, "NO CARRIER", 5000).find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(line->Carrier());
  telnet.Stop();
}

TEST_F(VmodemE2e, DroppingDtrClosesTheTelnetConnection) {
  Child telnet = Telnet();
  Answer();
  line->SetDtr(false);
  EXPECT_FALSE(line->Carrier());
  EXPECT_TRUE(telnet.WaitExit(5000));
  EXPECT_NE(telnet.ReadUntil("closed", 2000).find("Connection closed by foreign host"), std::string::npos)
      << telnet.seen;
  line->SetDtr(true);
  // The modem is ready for the next caller.
  Child again = Telnet();
  Answer();
  again.Stop();
  telnet.Stop();
}

// Each call has a name of its own, the same for every opener of the port
// while that call is up (a node started again finds the call it served),
// and none without carrier.
TEST_F(VmodemE2e, EachCallIsNamedForEveryOpenerWhileItIsUp) {
  EXPECT_EQ(line->CallId(), "");
  Child telnet = Telnet();
  Answer();
  const std::string first = line->CallId();
  EXPECT_EQ(first.size(), 16u) << first;
  {
    std::string error;
    std::unique_ptr<Line> again = OpenComPort(dir, 1, {115200, true}, &error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(again->CallId(), first);
  }
  line->SetDtr(false);
  EXPECT_EQ(line->CallId(), "");
  EXPECT_TRUE(telnet.WaitExit(5000));
  line->SetDtr(true);
  Child next = Telnet();
  Answer();
  const std::string second = line->CallId();
  EXPECT_EQ(second.size(), 16u);
  EXPECT_NE(second, first);
  next.Stop();
  telnet.Stop();
}

TEST_F(VmodemE2e, EveryByteValuePassesBothWaysWithIacEscaped) {
  int caller = Connect(tcp_port);
  Answer();
  // The greeting offers binary both ways; agree.
  std::string greeting = SocketBytes(caller, 15, 5000);
  ASSERT_EQ(greeting.size(), 15u);
  std::string agree("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00", 15);
  std::string all, wire;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<char>(i));
    wire.push_back(static_cast<char>(i));
    if (i == 255) wire.push_back('\xff');
  }
  ASSERT_EQ(send(caller, (agree + wire).data(), agree.size() + wire.size(), 0),
            static_cast<ssize_t>(agree.size() + wire.size()));
  EXPECT_EQ(PortBytes(*line, 256, 5000), all);
  ASSERT_TRUE(line->Write(all));
  EXPECT_EQ(SocketBytes(caller, 257, 5000), wire);
  // The line handed to a child as standard input and output: its exit
  // leaves the call up.
  pid_t pid = fork();
  if (pid == 0) {
    AttachLineToStdio(*line);
    execl("/bin/sh", "sh", "-c", "echo from-child", static_cast<char*>(nullptr));
    _exit(98);
  }
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(SocketBytes(caller, 11, 5000), "from-child\n");
  EXPECT_TRUE(line->Carrier());
  line->SetDtr(false);
  EXPECT_TRUE(SocketClosed(caller, 5000));
  close(caller);
}

TEST_F(VmodemE2e, DialOutThroughThePhoneBook) {
  ASSERT_TRUE(line->Write("ATDT555-0001\r"));
  EXPECT_NE(PortUntil(*line, "BUSY", 5000).find("BUSY"), std::string::npos);
  ASSERT_TRUE(line->Write("ATDT555-0002\r"));
  EXPECT_NE(PortUntil(*line, "NO DIALTONE", 5000).find("NO DIALTONE"), std::string::npos);
  ASSERT_TRUE(line->Write("ATDT9999\r"));  // not in the book
  EXPECT_NE(PortUntil(*line, "NO CARRIER", 5000).find("NO CARRIER"), std::string::npos);
  ASSERT_TRUE(line->Write("ATDT555-1234\r"));
  EXPECT_NE(PortUntil(*line, "CONNECT 115200", 5000).find("CONNECT 115200"), std::string::npos);
  EXPECT_TRUE(line->Carrier());
  int far = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(far, 0);
  ASSERT_TRUE(line->Write(std::string("\xff\r\n", 3)));  // raw entry: nothing escaped
  EXPECT_EQ(SocketBytes(far, 3, 5000), std::string("\xff\r\n", 3));
  ASSERT_EQ(send(far, "pong", 4, 0), 4);
  EXPECT_EQ(PortBytes(*line, 4, 5000), "pong");
  close(far);
  EXPECT_NE(PortUntil(*line, "NO CARRIER", 5000).find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(line->Carrier());
}

// The modem layer's dial-out through the virtual modem: the first number
// is busy, the second reaches a TCP listener.
TEST_F(VmodemE2e, DialOutRotatesPastBusyAndConnects) {
  line.reset();
  SerialChannel ch;
  ch.channel = 1;
  ch.config.comPort = 1;
  ch.config.init1 = "ATZ";
  ch.config.init2 = "ATE0 S0=0";
  ch.config.init3 = "AT";
  ch.config.dialPrefix = "ATDT";
  ch.mainDir = dir;
  ch.log = {dir, 1};
  ch.dialAttempts = 3;
  std::string error;
  ASSERT_TRUE(OpenSerialPort(ch, &error)) << error;
  EXPECT_EQ(DialOut(ch, "555-0001_OR_555-1234", "Hub"), 115200);
  EXPECT_EQ(CheckCarrier(ch), -1);
  int far = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(far, 0);
  WriteSerial(ch, "hello hub");
  EXPECT_EQ(SocketBytes(far, 9, 5000), "hello hub");
  HangUp(ch);
  EXPECT_TRUE(SocketClosed(far, 5000));
  EXPECT_EQ(CheckCarrier(ch), 0);
  close(far);
  std::ifstream log(dir + "/network.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "CH 1 Dialing Hub 555-0001\r\nCH 1 BUSY\r\nCH 1 Dialing Hub 555-1234\r\nCH 1 CONNECT 115200\r\n");
  CloseSerialPort(ch);
}

TEST_F(VmodemE2e, SurvivesCallersThatVanishSendGarbageOrComeWhileBusy) {
  close(Connect(tcp_port));  // rings, then gone
  int garbage = Connect(tcp_port);
  std::string junk(100000, '\xff');
  junk += std::string("\xff\xfa\x18\x01", 4);  // an unfinished subnegotiation
  send(garbage, junk.data(), junk.size(), MSG_NOSIGNAL);
  close(garbage);
  std::this_thread::sleep_for(Ms(200));
  line->PurgeInput();
  int caller = Connect(tcp_port);
  Answer();
  int second = Connect(tcp_port);  // the line is busy
  EXPECT_NE(SocketBytes(second, 6, 5000).find("BUSY"), std::string::npos);
  EXPECT_TRUE(SocketClosed(second, 5000));
  close(second);
  // A flood from the caller while the node does not read: nothing lost.
  std::string flood(300000, 'x');
  std::thread sender([&] { send(caller, flood.data(), flood.size(), MSG_NOSIGNAL); });
  std::this_thread::sleep_for(Ms(300));
  EXPECT_EQ(PortBytes(*line, flood.size(), 20000).size(), flood.size());
  sender.join();
  close(caller);
  EXPECT_NE(PortUntil(*line, "NO CARRIER", 5000).find("NO CARRIER"), std::string::npos);
  std::ifstream log(dir + "/vmodem.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("refused: line busy"), std::string::npos) << text;
}

// Kilobytes of memory the process pid has resident.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
  }
  return kb;
}

// One process serves every line: a caller who floods option requests and
// never reads the answers is held back (the modem stops reading from it),
// so the modem's memory stays small and another line answers meanwhile.
TEST(VmodemFlood, ACallerThatNeverReadsIsHeldBackAndOtherLinesAnswer) {
  char tmpl[] = "/tmp/quorim-vflood-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  Child vmodem = Child::Spawn({std::string(QUORIM_BIN_DIR) + "/vmodem", "--dir", dir, "--port",
                               "1:0", "--port", "2:0", "--log", dir + "/vmodem.log"});
  std::string ready = vmodem.ReadUntil("COM2", 10000);
  ready = vmodem.ReadUntil("\n", 10000);
  int ports[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    size_t at = ready.find("COM" + std::to_string(k + 1) + " ");
    ASSERT_NE(at, std::string::npos) << ready;
    size_t nl = ready.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << ready;
    size_t colon = ready.rfind(':', nl);
    ports[k] = std::stoi(ready.substr(colon + 1, nl - colon - 1));
  }
  const long before = ResidentKb(vmodem.pid);
  ASSERT_GT(before, 0);

  // IAC WILL <an option the modem refuses>: every one asks for an answer.
  std::string chunk;
  for (int i = 0; i < 64 * 1024; ++i) chunk += std::string("\xff\xfb", 2) + char(100 + i % 100);
  int flooder = Connect(ports[0]);
  int small = 4096;
  setsockopt(flooder, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  fcntl(flooder, F_SETFL, fcntl(flooder, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  int64_t stalled_since = NowMs();
  const int64_t give_up = NowMs() + 60000;
  // Until 200 MB went out, or the modem has stopped taking bytes for 2 s.
  while (sent < 200u * 1024 * 1024 && NowMs() < give_up && NowMs() - stalled_since < 2000) {
    ssize_t w = send(flooder, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (w > 0) {
      sent += static_cast<size_t>(w);
      stalled_since = NowMs();
    } else {
      pollfd p{flooder, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
  const long during = ResidentKb(vmodem.pid);
  // Held back: the modem stopped taking bytes long before the flood's end.
  EXPECT_LT(sent, 64u * 1024 * 1024);
#if defined(__SANITIZE_ADDRESS__)
  const long allowed_kb = 64 * 1024;  // the sanitizer keeps freed blocks a while
#else
  const long allowed_kb = 8 * 1024;
#endif
  EXPECT_LT(during - before, allowed_kb) << "sent " << sent << " bytes; " << before << " kB -> "
                                         << during << " kB";

  // Line 2 rings and answers while line 1's caller still floods.
  std::string error;
  std::unique_ptr<Line> line2 = OpenComPort(dir, 2, {115200, true}, &error);
  ASSERT_NE(line2, nullptr) << error;
  int caller = Connect(ports[1]);
  ASSERT_NE(PortUntil(*line2, "RING", 10000).find("RING"), std::string::npos);
  ASSERT_TRUE(line2->Write("ATA\r"));
  EXPECT_NE(PortUntil(*line2, "CONNECT", 10000).find("CONNECT"), std::string::npos);
  ASSERT_TRUE(line2->Write("hello line 2\r\n"));
  EXPECT_NE(SocketBytes(caller, 64, 5000).find("hello line 2"), std::string::npos);

  close(flooder);
  close(caller);
  line2.reset();
  vmodem.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// vmanswer answers a telnet caller for a node started with /AC: it prints
// the speed and ends, and the call stays up for the next program.
TEST_F(VmodemE2e, VmanswerAnswersAndLeavesTheCallUp) {
  line.reset();
  std::string answer_bin = std::string(QUORIM_BIN_DIR) + "/vmanswer";
  Child answer = Child::Spawn({answer_bin, dir + "/COM1"});
  Child telnet = Telnet();
  int status = -1;
  ASSERT_TRUE(answer.WaitExit(10000, &status)) << answer.seen;
  answer.ReadUntil("\n", 1000);
  EXPECT_EQ(answer.seen, "115200\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string error;
  line = OpenComPort(dir, 1, {115200, true}, &error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_TRUE(line->Carrier());
  ASSERT_TRUE(line->Write("Welcome, caller\r\n"));
  EXPECT_NE(telnet.ReadUntil("Welcome, caller", 5000).find("Welcome, caller"), std::string::npos);
  ASSERT_EQ(write(telnet.in, "hi node\n", 8), 8);
  EXPECT_NE(PortUntil(*line, "hi node", 5000).find("hi node"), std::string::npos);
  line->SetDtr(false);
  EXPECT_TRUE(telnet.WaitExit(5000));
  telnet.Stop();
  answer.Stop();
}

TEST_F(VmodemE2e, VmanswerFailsWithoutAPortOrACaller) {
  line.reset();
  std::string answer_bin = std::string(QUORIM_BIN_DIR) + "/vmanswer";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{answer_bin, dir + "/COM9"}, "COM9"},
      {{answer_bin, "--wait", "1", dir + "/COM1"}, "no caller rang"},
      {{answer_bin}, "usage"},
  };
  for (const Case& c : cases) {
    Child answer = Child::Spawn(c.args);
    int status = -1;
    ASSERT_TRUE(answer.WaitExit(10000, &status)) << c.says;
    answer.ReadUntil(c.says, 1000);
    EXPECT_NE(answer.seen.find(c.says), std::string::npos) << answer.seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.says;
    answer.Stop();
  }
}

// One modem serves any port number a channel's configuration can name, a
// whole run of them at once (docs/DECISIONS.md, key input and the line's
// speed); a number out of range or named twice is refused.
TEST(VmodemPorts, ServesHighPortNumbersAndRunsOfPorts) {
  char tmpl[] = "/tmp/quorim-vmodem-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string vmodem_bin = std::string(QUORIM_BIN_DIR) + "/vmodem";
  Child vmodem = Child::Spawn({vmodem_bin, "--dir", dir, "--ports", "1000-1023:0", "--port", "32767",
                              "--log", dir + "/vmodem.log"});
  std::map<int, int> tcp;  // COM number -> TCP port
  vmodem.ReadUntil("COM32767 ", 10000);
  std::string ready = vmodem.ReadUntil("\n", 10000);
  std::istringstream lines(ready);
  for (std::string l; std::getline(lines, l);) {
    int com = 0, port = 0;
    char pty[256];
    ASSERT_EQ(std::sscanf(l.c_str(), "COM%d %255s 127.0.0.1:%d", &com, pty, &port), 3) << l;
    tcp[com] = port;
  }
  ASSERT_EQ(tcp.size(), 25u);
  EXPECT_EQ(tcp.begin()->first, 1000);
  EXPECT_EQ(tcp.rbegin()->first, 32767);
  for (int com : {1023, 32767}) {
    std::string error;
    std::unique_ptr<Line> line = OpenComPort(dir, com, {115200, true}, &error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_NE(dynamic_cast<VmodemLine*>(line.get()), nullptr);
    int caller = Connect(tcp[com]);
    EXPECT_NE(PortUntil(*line, "RING", 5000).find("RING"), std::string::npos) << "COM" << com;
    close(caller);
  }
  vmodem.Stop();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/COM1000")));
  struct Case {
    std::vector<std::string> ports;
  } refused[] = {{{"--port", "0"}}, {{"--port", "32768"}}, {{"--ports", "5-3"}},
                 {{"--ports", "1-4", "--port", "3"}}, {{"--ports", "2-3:65535"}}};
  for (const Case& c : refused) {
    std::vector<std::string> args = {vmodem_bin, "--dir", dir};
    args.insert(args.end(), c.ports.begin(), c.ports.end());
    Child bad = Child::Spawn(args);
    int status = -1;
    ASSERT_TRUE(bad.WaitExit(10000, &status)) << c.ports.back();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.ports.back();
    bad.Stop();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace quorim
