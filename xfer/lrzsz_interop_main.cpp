// Interop with lrzsz's sz and rz: the txy program over a pipe pair and a
// socat pty pair, and the engine through a fault-injecting in-memory line.
// Every file is compared byte for byte and every result line checked.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "platform/fd_line.h"
#include "platform/memory_line.h"
#include "platform/process.h"
#include "testing/temp_tree.h"
#include "xfer/transfer_log.h"
#include "xfer/zmodem.h"

namespace quorim::xfer {
namespace {

using quorim::testing::TempTree;

const std::string kTxy = std::string(QUORIM_BIN_DIR) + "/txy";

// The same seed gives the same bytes on every call. Table() depends on this: it is called again
// after a transfer and must still match the files SetUp wrote.
std::string Random(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

// The table of files: sizes around the subpacket length, every byte value,
// and bytes that must be escaped.
std::vector<std::pair<std::string, std::string>> Table() {
  std::string all;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string dense;
  // The literal holds 12 bytes, so i % 12 walks through it without reaching the terminating zero.
  // The '@' stands directly before the carriage return because Zmodem escapes a return that
  // follows '@'.
  for (int i = 0; i < 5000; ++i) dense += "\x18\x10\x11\x13\x90\x91\x93@\r\xc0\x8d*"[i % 12];
  return {{"one.bin", "1"},
          {"b1023.bin", Random(1023, 1)},
          {"b1024.bin", Random(1024, 2)},
          {"b1025.bin", Random(1025, 3)},
          {"b100000.bin", Random(100000, 4)},
          {"allbyte.bin", all},
          {"escapes.bin", dense}};
}

std::string Q(const std::string& s) { return ShellQuote(s); }

// Runs in the tree's root, which is why the commands below can use relative names such as tx/, rx/
// and p.
int Shell(const std::string& text, const TempTree& t) {
  ProcessOptions opt;
  opt.cwd = t.root().string();
  return RunShell(text, opt);
}

std::vector<TransferLogLine> Log(const TempTree& t, const std::string& name) {
  return ParseTransferLog(t.Read(name));
}

class LrzszInterop : public ::testing::Test {
 protected:
  // Prepares what the tests share: the source files, an empty rx, a list of absolute paths, and
  // the fifo p. A shell pipe carries bytes one way only, so p serves as the way back.
  void SetUp() override {
    t_.MakeDir("tx");
    t_.MakeDir("rx");
    for (const auto& [name, data] : Table()) t_.Write("tx/" + name, data);
    // The empty file goes on the list but not into Table(), so the expected results have no entry
    // for it.
    t_.Write("tx/empty.bin", "");
    std::string list;
    for (const auto& [name, data] : Table()) list += t_.Path("tx/" + name).string() + "\n";
    list += t_.Path("tx/empty.bin").string() + "\n";
    t_.Write("list", list);
    ASSERT_EQ(Shell("mkfifo p", t_), 0);
  }
  void ExpectTableReceived(const std::vector<TransferLogLine>& lines, char code) {
    auto table = Table();
    // Must stop here on a mismatch, because the loop indexes lines by the table's positions. It
    // also proves that the empty file got no result line.
    ASSERT_EQ(lines.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(t_.Read("rx/" + table[i].first), table[i].second) << table[i].first;
      EXPECT_EQ(lines[i].code, code);
      EXPECT_EQ(lines[i].size, static_cast<int64_t>(table[i].second.size())) << table[i].first;
      EXPECT_NE(lines[i].path.find(table[i].first), std::string::npos);
    }
    // This matters when txy sends the list; the sz commands never offer the empty file.
    EXPECT_FALSE(t_.Exists("rx/empty.bin"));
  }
  TempTree t_;
};

TEST_F(LrzszInterop, TxySendsABatchToRzOverPipes) {
  // The pipe carries txy's output to rz, and p carries rz's replies back. rz writes to ../p
  // because it has already changed into rx. The exit status is that of rz, the last command, so
  // txy's side is judged by its log; timeout turns a deadlock into a failure.
  std::string cmd = "(DSZLOG=s.log " + Q(kTxy) + " 1 /N -ZS @list < p) | (cd rx && exec rz -q -y >> ../p)";
  EXPECT_EQ(Shell("timeout 60 sh -c " + Q(cmd), t_), 0);
  ExpectTableReceived(Log(t_, "s.log"), 'z');
}

TEST_F(LrzszInterop, SzSendsABatchToTxyOverPipes) {
  std::string files;
  for (const auto& [name, data] : Table()) files += " tx/" + name;
  // Here txy is the last command of the pipe, so the status checked is its own.
  std::string cmd = "(sz -q" + files + " < p) | (DSZLOG=r.log " + Q(kTxy) + " 1 /N -ZR rx/ >> p)";
  EXPECT_EQ(Shell("timeout 60 sh -c " + Q(cmd), t_), 0);
  ExpectTableReceived(Log(t_, "r.log"), 'Z');
}

TEST_F(LrzszInterop, BothDirectionsOverASocatPtyPair) {
  std::string files;
  for (const auto& [name, data] : Table()) files += " tx/" + name;
  // raw and echo=0 keep the terminal layer from changing bytes or sending them back to their
  // writer.
  std::string recv = "timeout 60 socat EXEC:" + Q("sz -q" + files) + ",pty,raw,echo=0 EXEC:" +
                     Q("env DSZLOG=r.log " + kTxy + " 2 /N -ZR rx/") + ",pty,raw,echo=0";
  EXPECT_EQ(Shell(recv, t_), 0);
  ExpectTableReceived(Log(t_, "r.log"), 'Z');
  // Files left from the first half would otherwise satisfy the comparison even if the second half
  // delivered nothing.
  Shell("rm -rf rx && mkdir rx", t_);
  // rz receives into its working directory, so a small script changes into rx before starting it.
  std::string send = "timeout 60 socat EXEC:" +
                     Q("env DSZLOG=s.log " + kTxy + " 2 /N -ZS @" + t_.Path("list").string()) +
                     ",pty,raw,echo=0 EXEC:" + t_.WriteExecutable("rzrx.sh", "#!/bin/sh\ncd rx && exec rz -q -y\n").string() +
                     ",pty,raw,echo=0";
  EXPECT_EQ(Shell(send, t_), 0);
  ExpectTableReceived(Log(t_, "s.log"), 'z');
}

TEST_F(LrzszInterop, APortNamedWithSlashPIsOpened) {
  // COM3 in the main directory: a link to a pty whose other side runs sz.
  t_.WriteExecutable("szside.sh", "#!/bin/sh\nexec sz -q tx/allbyte.bin tx/b1025.bin\n");
  // The loop waits up to 100 times 0.05 s, about 5 seconds, for socat to create the link. Standard
  // input and output of txy are /dev/null, so the transfer can succeed only through the port. Its
  // status is saved in rc before wait replaces $?.
  std::string cmd =
      "socat pty,raw,echo=0,link=COM3 EXEC:./szside.sh,pty,raw,echo=0 & "
      "i=0; while [ ! -e COM3 ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
      "DSZLOG=r.log " + Q(kTxy) + " 3 /N /P COM3 -ZR rx/ < /dev/null > /dev/null; rc=$?; wait; exit $rc";
  EXPECT_EQ(Shell("timeout 60 sh -c " + Q(cmd), t_), 0);
  EXPECT_EQ(t_.Read("rx/allbyte.bin"), t_.Read("tx/allbyte.bin"));
  EXPECT_EQ(t_.Read("rx/b1025.bin"), t_.Read("tx/b1025.bin"));
  EXPECT_EQ(Log(t_, "r.log").size(), 2u);
}

TEST_F(LrzszInterop, RzErrorModeIsRecovered) {
  t_.Write("tx/big.bin", Random(300000, 11));
  // With --errors, rz itself simulates CRC errors at roughly the given byte distance, so a file of
  // 300000 bytes meets several. The check that errors is above 0 shows that recovery really took
  // place.
  std::string cmd = "(DSZLOG=s.log " + Q(kTxy) + " 1 /N -ZS tx/big.bin < p) | (cd rx && exec rz -q -y --errors 16384 >> ../p)";
  EXPECT_EQ(Shell("timeout 60 sh -c " + Q(cmd), t_), 0);
  EXPECT_EQ(t_.Read("rx/big.bin"), t_.Read("tx/big.bin"));
  auto lines = Log(t_, "s.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size, 300000);
  EXPECT_GT(lines[0].errors, 0);
}

TEST_F(LrzszInterop, ResumeAndNoReplaceAndUnsafeNames) {
  std::string data = Random(100000, 12);
  t_.Write("tx/resume.bin", data);
  // The partial file is a true prefix, so a correct continuation ends up equal to the source. The
  // log must show the full 100000 bytes, not just the 95000 still lacking.
  t_.Write("rx/resume.bin", data.substr(0, 5000));
  std::string cmd = "(sz -q tx/resume.bin < p) | (DSZLOG=r.log " + Q(kTxy) + " 1 /N /R -ZR rx/ >> p)";
  EXPECT_EQ(Shell("timeout 60 sh -c " + Q(cmd), t_), 0);
  EXPECT_EQ(t_.Read("rx/resume.bin"), data);
  auto lines = Log(t_, "r.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size, 100000);

  // Without /R an existing file stays; a full path from the sender is
  // reduced to its base name.
  t_.Write("rx/b1024.bin", "keep me");
  std::string cmd2 = "(sz -q -f " + t_.Path("tx/b1024.bin").string() + " < p) | (DSZLOG=r2.log " +
                     Q(kTxy) + " 1 /N -ZR rx/ >> p)";
  EXPECT_EQ(Shell("timeout 60 sh -c " + Q(cmd2), t_), 0);
  EXPECT_EQ(t_.Read("rx/b1024.bin"), "keep me");
  // The name was taken, so the last character of the extension gives way to a digit: b1024.bin
  // becomes b1024.bi0.
  EXPECT_EQ(t_.Read("rx/b1024.bi0"), t_.Read("tx/b1024.bin"));
  auto lines2 = Log(t_, "r2.log");
  ASSERT_EQ(lines2.size(), 1u);
  EXPECT_EQ(lines2[0].path, "rx/b1024.bi0");
}

// The engine against lrzsz through an in-memory line that injects faults:
// peer <-socket-> pump <-> MemoryLine (faults) <-> engine.
class Relay {
 public:
  // Starts the peer with one end of a socket pair as its standard input and output, then runs one
  // thread for each direction. The parent closes its copy of sv[1], since otherwise reading sock_
  // would never see end of file after the peer exits.
  explicit Relay(const std::vector<std::string>& peer_argv, const std::string& cwd) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ProcessOptions opt;
    opt.stdio_fd = sv[1];
    opt.cwd = cwd;
    pid_ = SpawnProgram(peer_argv, opt);
    ::close(sv[1]);
    sock_ = sv[0];
    pair_ = MemoryLinePair::Make("relay", "engine");
    up_ = std::thread([this] {
      uint8_t buf[4096];
      for (;;) {
        ssize_t r = ::read(sock_, buf, sizeof buf);
        if (r <= 0) break;
        if (!pair_.a->Write(buf, static_cast<size_t>(r))) break;
      }
      // Passes the peer's end of file on to the engine as a closed line.
      pair_.a->Close();
    });
    down_ = std::thread([this] {
      uint8_t buf[4096];
      // The read is bounded so that stop_ is looked at again even when the engine is silent.
      // Leaving the loop shuts down only the sending half: the peer sees end of input while its
      // last bytes can still be read.
      while (!stop_) {
        int r = pair_.a->Read(buf, sizeof buf, 100);
        if (r < 0) break;
        if (r > 0 && WriteWithoutSigpipe(sock_, buf, static_cast<size_t>(r)) != r) break;
      }
      ::shutdown(sock_, SHUT_WR);
    });
  }
  // The order matters. Ending down_ first gives the peer its end of input, so it can exit by
  // itself before it is stopped by force. The full shutdown then wakes up_ from a blocked read,
  // and the socket is closed only when neither thread can use it.
  ~Relay() {
    stop_ = true;
    down_.join();
    if (WaitChild(pid_, 30000) == kStillRunning) StopChild(pid_, 1000);
    ::shutdown(sock_, SHUT_RDWR);
    up_.join();
    ::close(sock_);
  }
  MemoryLine& peer_side() { return *pair_.a; }  // faults on what the peer sent
  MemoryLine& engine() { return *pair_.b; }      // faults on what the engine sent
  // Call this after the engine has returned: setting stop_ ends the forwarding to the peer, whose
  // exit status is then the result.
  int Wait() {
    stop_ = true;
    return WaitChild(pid_, 30000);
  }

 private:
  pid_t pid_ = -1;
  int sock_ = -1;
  MemoryLinePair pair_;
  std::thread up_, down_;
  // Although declared after the threads, this is initialised before they start, because they are
  // launched in the constructor's body.
  std::atomic<bool> stop_{false};
};

TEST_F(LrzszInterop, FaultsBetweenSzAndOurReceiverAreRecovered) {
  std::string data = Random(200000, 13);
  t_.Write("tx/noisy.bin", data);
  struct Case {
    const char* name;
    std::function<void(MemoryLine&)> fault;
  };
  const Case cases[] = {
      {"corrupted subpacket byte", [](MemoryLine& l) { l.CorruptOutgoing(30000, 0x40); }},
      {"corrupted header CRC", [](MemoryLine& l) { l.CorruptOutgoing(40, 0x01); }},
      {"dropped burst while streaming", [](MemoryLine& l) { l.DropOutgoing(60000, 2500); }},
  };
  for (const auto& c : cases) {
    // An earlier round's noisy.bin would make the receiver choose another name, and the comparison
    // would read the old file.
    Shell("rm -rf rx && mkdir rx", t_);
    Relay relay({"sz", "-q", "tx/noisy.bin"}, t_.root().string());
    c.fault(relay.peer_side());
    StatusView view;
    TransferLog log;
    TransferSession s(relay.engine(), view, log);
    EXPECT_TRUE(ZmodemReceive(s, t_.Path("rx").string() + "/")) << c.name;
    EXPECT_EQ(relay.Wait(), 0) << c.name;
    EXPECT_EQ(t_.Read("rx/noisy.bin"), data) << c.name;
    ASSERT_EQ(log.written().size(), 1u) << c.name;
    EXPECT_EQ(log.written()[0].size, 200000);
    // For the damaged header only recovery is required; no counted error is demanded.
    if (std::string(c.name) != "corrupted header CRC") {
      EXPECT_GT(log.written()[0].errors, 0) << c.name;
    }
  }
}

TEST_F(LrzszInterop, FaultsBetweenOurSenderAndRzAreRecovered) {
  std::string data = Random(200000, 14);
  t_.Write("tx/noisy.bin", data);
  struct Case {
    const char* name;
    std::function<void(MemoryLine&)> fault;
  };
  const Case cases[] = {
      {"corrupted subpacket byte", [](MemoryLine& l) { l.CorruptOutgoing(30000, 0x40); }},
      {"dropped burst while streaming", [](MemoryLine& l) { l.DropOutgoing(60000, 2500); }},
  };
  for (const auto& c : cases) {
    Shell("rm -rf rx && mkdir rx", t_);
    Relay relay({"rz", "-q", "-y"}, t_.Path("rx").string());
    // The fault sits on the engine's end this time, so it hits what our sender transmits rather
    // than rz's replies.
    c.fault(relay.engine());
    StatusView view;
    TransferLog log;
    TransferSession s(relay.engine(), view, log);
    EXPECT_TRUE(ZmodemSend(s, t_.Path("tx/noisy.bin").string())) << c.name;
    EXPECT_EQ(relay.Wait(), 0) << c.name;
    EXPECT_EQ(t_.Read("rx/noisy.bin"), data) << c.name;
    ASSERT_EQ(log.written().size(), 1u) << c.name;
    EXPECT_GT(log.written()[0].errors, 0) << c.name;
  }
}

}  // namespace
}  // namespace quorim::xfer
