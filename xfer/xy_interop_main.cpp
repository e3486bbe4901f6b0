// The block-protocol engine against lrzsz (sx, sb, rx, rb), both ways, over
// pipe pairs and over a socat pty pair. Skipped when lrzsz is not installed.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fd_line.h"
#include "xfer/xymodem.h"

namespace quorim::xfer {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Fills n bytes from a linear congruential generator whose unsigned arithmetic wraps by
// definition. The same size and seed give the same bytes, so a failure can be repeated.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// Runs 0 to 255 up and down twice, 1024 bytes in all, so the control bytes of the protocol (EOT,
// CAN, SUB) also occur as plain data.
std::string EveryByte() {
  std::string s;
  for (int r = 0; r < 4; ++r)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(r % 2 ? 255 - b : b));
  return s;
}

// rb lower-cases an all-upper-case name, but not always: find either.
std::string ReadCaseless(const fs::path& dir, const std::string& name) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0)
      return ReadFile(e.path());
  }
  // No match reads as an empty file, which then fails the caller's comparison.
  return "";
}

// Equal bytes, reported by size and first difference (not dumped whole).
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at " << i;
}

bool HaveLrzsz() {
  // The absolute paths are probed, and one program without execute permission is enough to skip
  // the tests.
  for (const char* p : {"/usr/bin/sx", "/usr/bin/sb", "/usr/bin/rx", "/usr/bin/rb", "/usr/bin/socat"})
    if (access(p, X_OK) != 0) return false;
  return true;
}

// A child program (under timeout(1), so a stuck peer cannot hang the test)
// with its standard input and output on pipes; stderr goes to a file.
struct Child {
  pid_t pid = -1;
  int from_child = -1;
  int to_child = -1;

  static Child Start(const std::vector<std::string>& args, const fs::path& cwd,
                     const fs::path& errors) {
    int down[2], up[2];
    // Close-on-exec drops the child's spare pipe ends at execvp. Otherwise the child would hold a
    // write end of its own input and not see end-of-file there.
    EXPECT_EQ(pipe2(down, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(up, O_CLOEXEC), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
      // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 stay open in
      // the new program.
      dup2(down[0], 0);
      dup2(up[1], 1);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(err, 2);
      // _exit leaves the forked copy of the test process without running its exit handlers or
      // flushing its buffers a second time.
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      static std::string t = "timeout", limit = "60";
      argv.push_back(t.data());
      argv.push_back(limit.data());
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("timeout", argv.data());
      _exit(127);
    }
    // The parent gives up the child's ends; with up[1] still open here, reading from the child
    // would not end when the child does.
    close(down[0]);
    close(up[1]);
    c.from_child = up[0];
    c.to_child = down[1];
    return c;
  }

  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as a shell does it, for example 128 + 15 = 143 for SIGTERM.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// With XY_TRACE set, the engine's trace and statuses go to stderr with the
// time: how an interop failure is looked into.
struct DebugView : StatusView {
  void Trace(const std::string& t) override {
    if (getenv("XY_TRACE"))
      fprintf(stderr, "%lld %s\n", static_cast<long long>(Clock().MonotonicMs()), t.c_str());
  }
  void ShowStatus(Side, const std::string& t) override { Trace("status " + t); }
};

class XyInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so root_ stays empty and TearDown has nothing to remove.
    if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz or socat not installed";
    // Writing to a child that has already ended then fails with an error instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);
    // mkdtemp writes the final name into this buffer, so it has to be a modifiable array.
    char tmpl[] = "/tmp/xy_interop_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "out");
    fs::create_directory(root_ / "in");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::string Out(const std::string& name, const std::string& data) {
    WriteFile(root_ / "out" / name, data);
    return (root_ / "out" / name).string();
  }
  // The closing slash makes the receiver treat the path as a directory and take file names from
  // the headers.
  std::string In() const { return (root_ / "in").string() + "/"; }

  // Runs fn with an engine on a pipe pair to the child.
  XyResult WithChild(const std::vector<std::string>& args, const fs::path& cwd,
                     const std::function<XyResult(XyEngine&)>& fn, int* exit_code) {
    Child c = Child::Start(args, cwd, root_ / "stderr.txt");
    auto line = std::make_unique<FdLine>(c.from_child, c.to_child, true, "pipe");
    DebugView view;
    XyResult r;
    {
      // The session refers to the line and the view, so it lives in an inner scope that ends
      // before the line is released.
      TransferSession session(*line, view, log_);
      XyEngine e(session);
      r = fn(e);
    }
    // This must come before Wait: a child still reading its input would otherwise hold up waitpid
    // until its time limit.
    line.reset();  // the child sees end-of-file and ends
    *exit_code = c.Wait();
    // A failing child is reported with its own error text, and the caller still gets the exit code
    // and the result.
    if (*exit_code != 0) ADD_FAILURE() << args[0] << ": " << ReadFile(root_ / "stderr.txt");
    return r;
  }

  fs::path root_;
  TransferLog log_;
};

TEST_F(XyInterop, SbBatchToOurYmodemReceiverKeepsAnnouncedSizes) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"first.txt", Pattern(1000, 1)}, {"every.bin", EveryByte()}, {"third.dat", Pattern(40000, 3)}};
  std::vector<std::string> args = {"sb", "-q"};
  for (auto& [name, data] : files) args.push_back(Out(name, data));
  int rc = -1;
  XyResult r = WithChild(args, root_ / "out",
                         [&](XyEngine& e) { return e.Receive(In(), XyMode::kYmodem, 'C'); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(r.failed) << r.last_status;
  EXPECT_EQ(r.files_done, 3);
  // Names arrive upper-cased, as the receiver reduces each one before it opens the target.
  EXPECT_TRUE(Same(ReadFile(root_ / "in" / "FIRST.TXT"), files[0].second));
  EXPECT_TRUE(Same(ReadFile(root_ / "in" / "EVERY.BIN"), files[1].second));
  EXPECT_TRUE(Same(ReadFile(root_ / "in" / "THIRD.DAT"), files[2].second));
  ASSERT_EQ(log_.written().size(), 3u);
  EXPECT_EQ(log_.written()[0].size, 1000);
  // EveryByte is exactly one 1024-byte block, so this file has no fill to cut.
  EXPECT_EQ(log_.written()[1].size, 1024);
  EXPECT_EQ(log_.written()[2].size, 40000);
  for (const auto& l : log_.written()) EXPECT_EQ(l.code, 'R');
}

TEST_F(XyInterop, SendersOfLrzszToOurReceivers) {
  // kept is larger than size just for Xmodem, which announces no size: 5000 bytes take 40 blocks
  // of 128, so 5120 stay on disk. The Ymodem rows are cut back to the announced size.
  struct Case {
    const char* what;
    std::vector<std::string> cmd;  // the file goes last
    XyMode mode;
    char start;
    size_t size;
    size_t kept;  // on disk
  } cases[] = {
      {"sx -k, 1000 bytes", {"sx", "-q", "-k"}, XyMode::kXmodem, 'C', 1000, 1024},
      {"sx, 128-byte blocks", {"sx", "-q"}, XyMode::kXmodem, 'C', 5000, 5120},
      {"sb -k, 1k blocks", {"sb", "-q", "-k"}, XyMode::kYmodem, 'C', 100000, 100000},
      {"sb to Ymodem-G", {"sb", "-q", "-k"}, XyMode::kYmodem, 'G', 70001, 70001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new directory, since FILE.BIN from the row before would make the next Xmodem
    // receive stop with "File Exists". The framework's own TearDown then clears the last one.
    TearDown();
    SetUp();
    // A new log lets each row expect exactly one entry.
    log_ = TransferLog();
    std::string data = Pattern(c.size, static_cast<unsigned>(c.size));
    std::vector<std::string> args = c.cmd;
    args.push_back(Out("file.bin", data));
    // Xmodem carries no file name, so the target is given in full; the Ymodem rows pass the
    // directory.
    std::string target = c.mode == XyMode::kXmodem ? In() + "FILE.BIN" : In();
    int rc = -1;
    XyResult r = WithChild(args, root_ / "out",
                           [&](XyEngine& e) { return e.Receive(target, c.mode, c.start); }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(r.failed) << r.last_status;
    std::string got = ReadFile(root_ / "in" / "FILE.BIN");
    // This has to be a fatal check, because substr below throws when the file is shorter than
    // c.size.
    ASSERT_EQ(got.size(), c.kept);
    EXPECT_TRUE(Same(got.substr(0, c.size), data));
    // lrzsz fills the last Xmodem block with SUB.
    EXPECT_EQ(got.substr(c.size), std::string(c.kept - c.size, '\x1a'));
    ASSERT_EQ(log_.written().size(), 1u);
    EXPECT_EQ(log_.written()[0].size, static_cast<int64_t>(c.kept));
  }
}

TEST_F(XyInterop, OurSendersToReceiversOfLrzsz) {
  // kept is the size rounded up to whole blocks: 20000 bytes need 157 blocks of 128, which is
  // 20096.
  struct Case {
    const char* what;
    std::vector<std::string> cmd;
    XyMode mode;
    int block;
    size_t size;
    size_t kept;
  } cases[] = {
      {"-KS to rx -c", {"rx", "-q", "-c", "file.bin"}, XyMode::kXmodem, 1024, 1000, 1024},
      {"-XS to rx -c", {"rx", "-q", "-c", "file.bin"}, XyMode::kXmodem, 128, 20000, 20096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    log_ = TransferLog();
    std::string data = c.size ? Pattern(c.size, 9) : EveryByte();
    size_t kept = c.size ? c.kept : data.size();
    std::string src = Out("file.bin", data);
    int rc = -1;
    // The child runs in the receiving directory, where rx writes the relative name from its
    // command line.
    XyResult r = WithChild(c.cmd, root_ / "in",
                           [&](XyEngine& e) { return e.Send(src, c.block, c.mode); }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(r.failed) << r.last_status;
    std::string got = ReadCaseless(root_ / "in", "file.bin");
    // Fatal, so that the substr calls below cannot start past the end of a short file.
    ASSERT_EQ(got.size(), kept);
    EXPECT_EQ(got.substr(0, data.size()), data);
    EXPECT_EQ(got.substr(data.size()), std::string(kept - data.size(), '\x1a'));
    ASSERT_EQ(log_.written().size(), 1u);
    EXPECT_EQ(log_.written()[0].code, 'S');
  }
}

// Our -YS batch to rb: every byte value in a file ending mid-block, then a
// 1-byte file.
TEST_F(XyInterop, OurYmodemBatchToRb) {
  // 1024 + 2000 = 3024 bytes, so the third block is filled by 48 bytes that rb has to cut with the
  // announced size.
  std::string a = EveryByte() + Pattern(2000, 4), c = Pattern(1, 5);
  // The list holds one path to a line, and the "@" in the argument below marks it as a list.
  WriteFile(root_ / "list", Out("a.bin", a) + "\n" + Out("c", c) + "\n");
  int rc = -1;
  XyResult r = WithChild({"rb", "-q"}, root_ / "in", [&](XyEngine& e) {
    return e.Send("@" + (root_ / "list").string(), 1024, XyMode::kYmodem);
  }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r.files_done, 2);
  EXPECT_EQ(r.last_status, "Transfer Complete");
  EXPECT_TRUE(Same(ReadCaseless(root_ / "in", "a.bin"), a));
  EXPECT_TRUE(Same(ReadCaseless(root_ / "in", "c"), c));
  ASSERT_EQ(log_.written().size(), 2u);
  EXPECT_EQ(log_.written()[0].size, 3072);  // whole acknowledged blocks
  EXPECT_EQ(log_.written()[1].size, 1024);
}

// Over a pty pair: socat makes a pty for us and runs lrzsz on another.
TEST_F(XyInterop, OverASocatPtyPairBothWays) {
  struct Case {
    const char* what;
    bool we_send;
  } cases[] = {{"sb to -YR", false}, {"-YS to rb", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    log_ = TransferLog();
    std::string data = EveryByte() + Pattern(50000, 6);
    std::string src = Out("pty.bin", data);
    std::string tty = (root_ / "tty").string();
    std::string peer = c.we_send ? "rb -q" : "sb -q -k " + src;
    std::string cwd = (root_ / "in").string();
    pid_t pid = fork();
    if (pid == 0) {
      // socat's messages are dropped so that they do not mix with the test output.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      // socat puts a symlink to its pty at tty and runs the peer on a second pty; wait-slave holds
      // it back until our side opens the first.
      execlp("timeout", "timeout", "60", "socat", ("PTY,link=" + tty + ",rawer,wait-slave").c_str(),
             ("EXEC:" + peer + ",pty,rawer").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int fd = -1;
    // The link appears some time after the fork, so opening is retried for about 5 seconds (500
    // times 10 ms).
    for (int i = 0; i < 500 && fd < 0; ++i) {
      // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
      fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // A terminal in its default mode would echo, translate line ends and act on control
    // characters, which corrupts binary blocks.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    XyResult r;
    {
      FdLine line(fd, fd, true, "pty");
      DebugView view;
      TransferSession session(line, view, log_);
      XyEngine e(session);
      r = c.we_send ? e.Send(src, 1024, XyMode::kYmodem) : e.Receive(In(), XyMode::kYmodem, 'C');
      // Called while the line still exists, after the engine has written its last bytes, such as
      // the final ACKs or the closing block.
      line.Drain();
    }
    int status = 0;
    // Reaps socat once the line is gone; the outcome is judged by the engine's result and the
    // received file.
    waitpid(pid, &status, 0);
    EXPECT_FALSE(r.failed) << r.last_status;
    EXPECT_EQ(r.files_done, 1);
    EXPECT_TRUE(Same(ReadCaseless(root_ / "in", "pty.bin"), data));
  }
}

}  // namespace
}  // namespace quorim::xfer
