/*
 * Exercises process starting against real programs, in a scratch directory that also serves as the
 * bin directory. Most checks run a small shell command or the txy script and then read the files
 * it left behind. The name and text mapping is checked through tables of input and expected
 * output. Timeouts run on a test clock, while the detached-process test polls in real time.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, the same as an empty one.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text, bool executable = false) {
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the mode changes or anything runs the file.
  std::ofstream(p, std::ios::binary) << text;
  if (executable) chmod(p.c_str(), 0755);
}

// A scratch directory that doubles as the bin directory, with a stand-in
// that records its arguments one per line (count first) in args.txt.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/quorim-process-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    bin_ = dir_ / "bin";
    fs::create_directory(bin_);
    // The script writes to its working directory, so a test that calls Args() must set opt.cwd to
    // dir_.
    WriteFile(bin_ / "txy", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$PWD/args.txt\"\n", true);
    SetBinDirectory(bin_);
  }
  void TearDown() override {
    // Clears the override, which is process-wide and would otherwise point later tests at a
    // deleted directory.
    SetBinDirectory("");
    fs::remove_all(dir_);
  }
  // What the stand-in was given, as "count\narg\narg\n".
  std::string Args() { return ReadAll(dir_ / "args.txt"); }

  fs::path dir_;
  fs::path bin_;
};

TEST_F(ProcessTest, ArgumentVectorRunsNothingElse) {
  WriteFile(dir_ / "y", "keep");
  ProcessOptions opt;
  opt.cwd = dir_;
  // If a shell parsed this, x, z and w would appear and y would be gone. Passed as one argument,
  // it comes back unchanged with a count of 1.
  const std::string evil = "$(touch x); rm y `touch z` | touch w";
  EXPECT_EQ(RunProgram({"TXY.EXE", evil}, opt), 0);
  EXPECT_EQ(Args(), "1\n" + evil + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(dir_ / "z"));
  EXPECT_FALSE(fs::exists(dir_ / "w"));
  EXPECT_TRUE(fs::exists(dir_ / "y"));
}

TEST_F(ProcessTest, ExitStatusAndFailures) {
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "kill -9 $$"}), 128 + 9);
  EXPECT_EQ(RunProgram({"true"}), 0);  // found in PATH
  // This name fails in the PATH search, before any fork. The next one holds a slash, so it fails
  // in execve and comes back through the report pipe.
  EXPECT_EQ(RunProgram({"no-such-program-here"}), kNotStarted);
  EXPECT_EQ(RunProgram({dir_ / "missing"}), kNotStarted);
  EXPECT_EQ(RunProgram({}), kNotStarted);
  // A system program that is not installed does not fall back to PATH.
  EXPECT_EQ(RunProgram({"TFIDO.EXE"}), kNotStarted);
  EXPECT_EQ(RunShell("exit 7"), 7);
}

TEST_F(ProcessTest, ShellQuoteRoundTrips) {
  const std::vector<std::string> nasty = {
      "",          "plain",       "two words",       "it's",         "\"double\"",
      "$(touch x)", "`touch x`",  "a;b&c|d",         "back\\slash",  "new\nline",
      "tab\there", "*.*",         "-n",              "~root",        "A=b",
      "'",         "''\\'",       "\xc9\xcd\xbb cp437", "ünïcode",   "$HOME ${X:-y} !x",
      "trail ",    " lead",       "%1 %C @file",     "a\rb",          "#comment"};
  ProcessOptions opt;
  opt.cwd = dir_;
  for (const std::string& s : nasty) {
    // Removes the last result, so a command that wrote nothing cannot pass on an old file.
    fs::remove(dir_ / "out");
    // printf '%s' adds no newline, so the file must equal the value byte for byte.
    std::string cmd = "printf '%s' " + ShellQuote(s) + " > out";
    ASSERT_EQ(RunShell(cmd, opt), 0) << cmd;
    EXPECT_EQ(ReadAll(dir_ / "out"), s) << cmd;
    EXPECT_FALSE(fs::exists(dir_ / "x"));
  }
  // The explicit length keeps the NUL in the input; a plain literal would stop at "a".
  EXPECT_EQ(ShellQuote(std::string("a\0b", 3)), "ab");
  EXPECT_EQ(ShellQuote("/bbs/temp/FILE.ZIP"), "/bbs/temp/FILE.ZIP");
}

TEST_F(ProcessTest, SystemProgramNames) {
  WriteFile(bin_ / "MyDoor", "#!/bin/sh\n", true);
  WriteFile(bin_ / "notexec", "data");
  const std::string b = bin_.string() + "/";
  struct Case {
    std::string word;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"TXY.EXE", b + "txy"},        {"qrmxtra", b + "qrmxtra"},   {"TCONFIG", b + "tconfig"},
      {"Tfido.Exe", b + "tfido"},    {"C:\\QRM\\TUUCP.EXE", b + "tuucp"},
      {"D:TME", b + "tme"},          {"qinstall", b + "qinstall"}, {"tscan.exe", b + "tscan"},
      {"MYDOOR.EXE", b + "MyDoor"},  {"mydoor", b + "MyDoor"},     {"MyDoor", b + "MyDoor"},
      {"notexec", std::nullopt},     {"ls", std::nullopt},         {"/usr/bin/txy", std::nullopt},
      {"./txy", std::nullopt},       {"txy.com", std::nullopt},    {"install", std::nullopt},
      {".exe", std::nullopt},        {"", std::nullopt},           {"C:\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemProgramPath(c.word), c.path) << c.word;
}

TEST_F(ProcessTest, BinDirectoryRule) {
  // The override set by SetUp outranks the environment, so it has to be cleared before the other
  // two rules can show.
  SetBinDirectory("");
  const char* old = getenv("QUORIM_BIN");
  std::string saved = old ? old : "";
  setenv("QUORIM_BIN", "/opt/quorim/bin", 1);
  EXPECT_EQ(BinDirectory(), "/opt/quorim/bin");
  unsetenv("QUORIM_BIN");
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(BinDirectory(), fs::path(std::string(buf, n)).parent_path().string());
  SetBinDirectory("/x/bin");
  EXPECT_EQ(BinDirectory(), "/x/bin");
  // Puts back a value that was set before the test, since setenv changes the whole process.
  if (old) setenv("QUORIM_BIN", saved.c_str(), 1);
}

TEST_F(ProcessTest, CommandTextMapsFirstWords) {
  const std::string q = ShellQuote(bin_.string() + "/txy");
  struct Case {
    std::string in, out;
  };
  // Covers the line ends CR LF, CR and LF, a word ended by ">" or ";", and line breaks inside
  // quotes or after a backslash, which must not make the next txy a first word.
  const std::vector<Case> cases = {
      {"TXY.EXE /S 1", q + " /S 1"},
      {"  txy\r\nREM done\r\n", "  " + q + "\n#REM done\n"},
      {"rem don't $(touch x)\r\ntxy", "#rem don't $(touch x)\n" + q},
      {"REMARK", "REMARK"},
      {"echo TXY.EXE", "echo TXY.EXE"},
      {"TXY>NUL", q + ">NUL"},
      {"# TXY\ntxy;txy", "# TXY\n" + q + ";txy"},
      {"a\rTXY", "a\n" + q},
      {"echo 'x\r\ntxy' \"y\ntxy\" z\\\ntxy", "echo 'x\r\ntxy' \"y\ntxy\" z\\\ntxy"},
      {"echo x # txy\r\ntxy", "echo x # txy\n" + q},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MapCommandText(c.in), c.out) << c.in;

  // A sysop line with a substituted, quoted value reaches the program whole.
  ProcessOptions opt;
  opt.cwd = dir_;
  // Holds a blank, a semicolon and a command substitution, yet must arrive as one argument, so the
  // count is 2 with /R.
  const std::string name = "UP LOAD;$(touch x).ZIP";
  EXPECT_EQ(RunShell("TXY.EXE /R " + ShellQuote(name) + "\r\n", opt), 0);
  EXPECT_EQ(Args(), "2\n/R\n" + name + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(ProcessTest, EnvironmentAdditions) {
  ProcessOptions opt;
  opt.cwd = dir_;
  // HOME normally exists and is replaced, while DSZLOG is added. The getenv check shows that our
  // own environment is not changed.
  opt.env = {{"DSZLOG", "/bbs/temp/DSZLOG.1"}, {"HOME", "/elsewhere"}};
  EXPECT_EQ(RunShell("printf '%s %s' \"$DSZLOG\" \"$HOME\" > out", opt), 0);
  EXPECT_EQ(ReadAll(dir_ / "out"), "/bbs/temp/DSZLOG.1 /elsewhere");
  EXPECT_EQ(getenv("DSZLOG"), nullptr);
}

TEST_F(ProcessTest, HandsOverDescriptorAsStdio) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // Written before the child starts; the socket buffer holds it until the shell reads its standard
  // input.
  ASSERT_EQ(write(sv[0], "ping\n", 5), 5);
  ProcessOptions opt;
  opt.stdio_fd = sv[1];
  EXPECT_EQ(RunShell("read l; echo \"got:$l\"", opt), 0);
  char buf[64] = {};
  ssize_t n = read(sv[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "got:ping\n");
  // Our copy keeps its close-on-exec flag.
  EXPECT_NE(fcntl(sv[1], F_GETFD) & FD_CLOEXEC, 0);
  close(sv[0]);
  close(sv[1]);
}

// decision: children inherit no descriptors (docs/DECISIONS.md).
TEST_F(ProcessTest, InheritsOnlyNamedDescriptors) {
  int kept = open((dir_ / "kept").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Left without close-on-exec on purpose: exec alone would pass it on, so only the closing done
  // in the child keeps it out.
  int other = open((dir_ / "other").c_str(), O_WRONLY | O_CREAT, 0644);  // no CLOEXEC
  ASSERT_GE(kept, 0);
  ASSERT_GE(other, 0);
  ProcessOptions opt;
  opt.inherit_fds = {kept};
  // A leaked descriptor prints to standard error, which goes to the log, and the final exit 0
  // keeps the status independent of that test.
  std::string cmd = "echo yes > /proc/self/fd/" + std::to_string(kept) +
                    "; test -e /proc/self/fd/" + std::to_string(other) + " && echo leak >&2; exit 0";
  opt.log_path = dir_ / "log";
  EXPECT_EQ(RunShell(cmd, opt), 0);
  EXPECT_EQ(ReadAll(dir_ / "kept"), "yes\n");
  EXPECT_EQ(ReadAll(dir_ / "log"), "");
  close(kept);
  close(other);
}

TEST_F(ProcessTest, LogCollectsOutputAndErrors) {
  ProcessOptions opt;
  opt.log_path = dir_ / "run.log";
  EXPECT_EQ(RunShell("echo out; echo err >&2", opt), 0);
  // The second run must add to the file and not truncate it.
  EXPECT_EQ(RunShell("echo again", opt), 0);
  EXPECT_EQ(ReadAll(dir_ / "run.log"), "out\nerr\nagain\n");
}

TEST_F(ProcessTest, WaitTimesOutThroughTheClock) {
  TestClock clock;
  ScopedTestClock use(&clock);
  pid_t pid = SpawnProgram({"sleep", "30"});
  ASSERT_GT(pid, 0);
  int64_t before = clock.MonotonicMs();
  // The child sleeps for 30 real seconds. Getting kStillRunning after 70000 ms shows that the
  // limit is counted on the test clock.
  EXPECT_EQ(WaitChild(pid, 70000), kStillRunning);
  EXPECT_GE(clock.MonotonicMs() - before, 70000);
  // sleep does not handle SIGTERM, so it dies from it, giving 128 + 15 = 143 without SIGKILL.
  EXPECT_EQ(StopChild(pid, 1000), 128 + SIGTERM);
  EXPECT_EQ(WaitChild(pid, 0), kNotStarted);  // reaped already
}

TEST_F(ProcessTest, WaitSeesQuickExit) {
  pid_t pid = SpawnShell("exit 5");
  ASSERT_GT(pid, 0);
  // The status must come back as soon as the child ends, well inside the limit.
  EXPECT_EQ(WaitChild(pid, 60000), 5);
}

TEST_F(ProcessTest, DetachedChildHasItsOwnSession) {
  fs::path probe = dir_ / "probe";
  fs::path log = dir_ / "detached.log";
  // The probe records its session and whether it has a terminal, then waits.
  std::string text = "cut -d' ' -f6 /proc/$$/stat > " + ShellQuote((probe / "sid").string()) +
                     "; tty; echo $$ > " + ShellQuote((probe / "done").string()) + "; exec sleep 30";
  fs::create_directory(probe);
  pid_t pid = StartDetachedShell(text, log);
  ASSERT_GT(pid, 0);
  RealClock real;
  // Waits up to 1000 steps of 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && !fs::exists(probe / "done"); ++i) real.SleepMs(10);
  ASSERT_TRUE(fs::exists(probe / "done"));
  // A session leader's session id equals its pid, so this also shows that the returned pid is the
  // detached shell and not the middle process.
  EXPECT_EQ(ReadAll(probe / "sid"), std::to_string(pid) + "\n");
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_NE(getsid(pid), getsid(0));
  EXPECT_EQ(ReadAll(log), "not a tty\n");
  // Not our child: nothing for us to reap, and it keeps running.
  EXPECT_EQ(WaitChild(pid, 0), kNotStarted);
  EXPECT_EQ(kill(pid, 0), 0);
  // Nothing else ends the sleeping process when the test is over.
  kill(pid, SIGKILL);
  EXPECT_EQ(StartDetached({"no-such-program-here"}, ""), -1);
}

}  // namespace
}  // namespace quorim
