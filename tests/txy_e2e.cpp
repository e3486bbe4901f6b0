// txy end to end on a board laid out by the real qinstall and tconfig: a
// caller on channel 2 (its control.dat record names the user), txy started
// from the main directory with the line on its standard input and output as
// the node starts it, and lrzsz's rz at the caller's end. The test relays
// the bytes between the two, so it can hang up the line in the middle.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/context/channel_context.h"
#include "common/records/channel_status.h"
#include "platform/record_file.h"
#include "xfer/transfer_log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBin = QUORIM_BIN_DIR;
const std::string kSource = QUORIM_SOURCE_DIR;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A program with its standard input and output on pipes to us and its
// standard error in a file.
struct Child {
  pid_t pid = -1;
  int to = -1;    // its standard input
  int from = -1;  // its standard output

  static Child Start(const fs::path& dir, const std::vector<std::string>& args,
                     const fs::path& err) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (e >= 0) dup2(e, 2);
      setsid();  // no terminal: the transfer runs headless
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.to = in[1];
    c.from = out[0];
    return c;
  }
  void CloseTo() {
    if (to >= 0) close(to);
    to = -1;
  }
  void CloseFrom() {
    if (from >= 0) close(from);
    from = -1;
  }
  // Waits up to ms for the end; -1 when it did not end.
  int Wait(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (Clock::now() < end) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      usleep(10000);
    }
    return -1;
  }
  ~Child() {
    CloseTo();
    CloseFrom();
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// What the relay saw.
struct Relayed {
  uint64_t from_sender = 0;       // bytes txy wrote in all
  uint64_t after_hangup = 0;      // of them, bytes written after the hang-up
  double exit_seconds = -1;       // from the hang-up to txy's end
};

// Moves bytes between txy and rz until txy ends. With hangup_at, once that
// many bytes came from txy, the line goes dead the way a modem hang-up
// looks on a line that stays open: nothing comes back to txy any more
// (its input ends), rz is gone, and what txy still writes is taken and
// thrown away.
Relayed Relay(Child& txy, Child& rz, uint64_t hangup_at, int limit_ms) {
  Relayed r;
  Clock::time_point cut;
  bool cut_done = false;
  auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  char buf[65536];
  while (Clock::now() < end && txy.from >= 0) {
    pollfd p[2] = {{txy.from, POLLIN, 0}, {rz.from, POLLIN, 0}};
    int n = rz.from >= 0 ? 2 : 1;
    if (poll(p, static_cast<nfds_t>(n), 100) <= 0) continue;
    if (p[0].revents) {
      ssize_t got = read(txy.from, buf, sizeof buf);
      if (got <= 0) {
        txy.CloseFrom();
        break;
      }
      r.from_sender += static_cast<uint64_t>(got);
      if (cut_done) {
        r.after_hangup += static_cast<uint64_t>(got);
      } else if (rz.to >= 0) {
        if (write(rz.to, buf, static_cast<size_t>(got)) != got) rz.CloseTo();
      }
      if (!cut_done && hangup_at && r.from_sender >= hangup_at) {
        cut_done = true;
        cut = Clock::now();
        txy.CloseTo();
        rz.CloseTo();
        rz.CloseFrom();
        kill(rz.pid, SIGKILL);
      }
    }
    if (n == 2 && p[1].revents && rz.from >= 0) {
      ssize_t got = read(rz.from, buf, sizeof buf);
      if (got <= 0) {
        rz.CloseFrom();
      } else if (txy.to >= 0 && write(txy.to, buf, static_cast<size_t>(got)) != got) {
        txy.CloseTo();
      }
    }
  }
  if (txy.Wait(limit_ms) >= 0 && cut_done)
    r.exit_seconds = std::chrono::duration<double>(Clock::now() - cut).count();
  return r;
}

class TxyBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    std::string tmpl = (fs::temp_directory_path() / "txye2e.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    work_ = tmpl;
    main_ = work_ / "bbs";
    std::ofstream(work_ / "pw") << "secret99\n";
    Run("'" + kBin + "/qinstall' --unattended --dist '" + kSource + "/dist' --sysop-name 'Demo Sysop'"
        " --sysop-password-file '" + (work_ / "pw").string() + "' '" + main_.string() + "'");
    Run("cd '" + main_.string() + "' && '" + kBin + "/tconfig' compile");
    quorim::ChannelContext cc;
    cc.mainDir = main_.string() + "/";
    ASSERT_TRUE(quorim::LoadSystemPaths(cc, 2).ok());
    control_ = cc.controlDir;
    data_ = cc.dataDir;
    // The installation keeps control.dat and USERFILE.DAT away from the
    // main directory, or this test would not show anything.
    ASSERT_NE(fs::path(control_), fs::path(cc.mainDir));
    ASSERT_FALSE(fs::exists(main_ / "control.dat"));
    // A caller logged in on channel 2: user 1 (the sysop) at 38400.
    quorim::rec::RecordFile f;
    ASSERT_TRUE(quorim::OpenChannelStatusFile(control_, 4, f).ok());
    quorim::ChannelStatus cs = quorim::BlankChannelStatus();
    cs.userNumber = 1;
    cs.speed = 38400;
    cs.logonMinute = 600;
    ASSERT_TRUE(quorim::WriteChannelStatus(f, 2, cs).ok());
    fs::create_directories(main_ / "DL");
    fs::create_directories(work_ / "rx");
    dszlog_ = (main_ / "TEMP" / "DSZLOG.2").string();
    setenv("DSZLOG", dszlog_.c_str(), 1);
    unsetenv("QRM_HOME");
  }
  void TearDown() override { fs::remove_all(work_); }

  void Run(const std::string& cmd) {
    ASSERT_EQ(std::system((cmd + " >>'" + (work_ / "setup.log").string() + "' 2>&1").c_str()), 0)
        << ReadAll(work_ / "setup.log");
  }
  std::string Put(const std::string& name, size_t size) {
    std::string data(size, '\0');
    std::mt19937 g(static_cast<unsigned>(size));
    for (auto& c : data) c = static_cast<char>(g());
    std::ofstream(main_ / "DL" / name, std::ios::binary) << data;
    return data;
  }
  Child Txy(std::vector<std::string> args) {
    args.insert(args.begin(), kBin + "/txy");
    return Child::Start(main_, args, work_ / "txy.err");
  }
  Child Rz() { return Child::Start(work_ / "rx", {"rz", "-q", "-y"}, work_ / "rz.err"); }

  fs::path work_, main_;
  std::string control_, data_, dszlog_;
};

TEST_F(TxyBoard, CallerOnChannelTwoDownloadsWithZmodem) {
  std::string data = Put("report.bin", 300000);
  Child txy = Txy({"2", "-ZS", "DL/report.bin"});
  Child rz = Rz();
  Relay(txy, rz, 0, 120000);
  EXPECT_EQ(rz.Wait(30000), 0) << ReadAll(work_ / "rz.err");
  EXPECT_EQ(ReadAll(work_ / "rx" / "report.bin"), data) << ReadAll(work_ / "txy.err");
  auto lines = quorim::xfer::ParseTransferLog(ReadAll(dszlog_));
  ASSERT_EQ(lines.size(), 1u) << ReadAll(dszlog_) << ReadAll(work_ / "txy.err");
  EXPECT_EQ(lines[0].code, 'z');
  EXPECT_EQ(lines[0].size, 300000);
  EXPECT_NE(lines[0].path.find("report.bin"), std::string::npos) << lines[0].path;
  // The copy of every result line beside it.
  EXPECT_EQ(ReadAll(main_ / "debug.txy"), ReadAll(dszlog_));
}

TEST_F(TxyBoard, WithoutACallerTxySaysWhyItDidNothing) {
  Put("report.bin", 1000);
  struct Case {
    const char* channel;
    const char* why;
  } cases[] = {
      {"3", "No caller on channel 3"},
      {"900", "No channel record for channel 900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    fs::remove(work_ / "txy.err");
    Child txy = Txy({c.channel, "-ZS", "DL/report.bin"});
    txy.CloseTo();
    EXPECT_EQ(txy.Wait(30000), 1);
    std::string err = ReadAll(work_ / "txy.err");
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(ReadAll(fs::path(data_) / "bbs.log").find(c.why), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dszlog_));
}

// The line goes dead in the middle of a 64 MiB file: the streaming sender
// stops within a write or two and logs why, instead of streaming the rest
// of the file into a dead line.
TEST_F(TxyBoard, StreamingSenderStopsAtAHangUpAndLogsIt) {
  Put("big.bin", 64u << 20);
  Child txy = Txy({"2", "-ZS", "DL/big.bin"});
  Child rz = Rz();
  Relayed r = Relay(txy, rz, 1 << 20, 120000);
  ASSERT_GE(r.exit_seconds, 0) << "txy did not end";
  RecordProperty("seconds_to_end_after_hangup", std::to_string(r.exit_seconds));
  RecordProperty("bytes_after_hangup", std::to_string(r.after_hangup));
  // Generous: a loaded machine. The sender itself stops within one write.
  EXPECT_LT(r.exit_seconds, 10.0);
  EXPECT_LT(r.after_hangup, 256u * 1024) << "kept writing into the dead line";
  EXPECT_FALSE(fs::exists(dszlog_)) << ReadAll(dszlog_);
  std::string log = ReadAll(fs::path(data_) / "bbs.log");
  EXPECT_NE(log.find("Carrier Lost"), std::string::npos) << log;
}

}  // namespace
