/*
 * Checks how command lines parse, which command files are accepted, and what obeying or ignoring
 * one does to files, log and session. Parsing is a plain table of cases. The other tests put real
 * files into the fixture's main directory, call CommandFiles or the free functions, and then look
 * at the recorded runs, the log, the console output and what is left on disk. The channel number
 * in ctx_ decides which file names apply.
 */
#include "node/command_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "node/wait_fixture.h"
#include "platform/fd_line.h"

namespace quorim::node {
namespace {

using Kind = CommandFileLine::Kind;

TEST(CommandFileLineTable, OnlyTheThreeFormsDoAnything) {
  // Exactly at the limit of 126 characters, so it still runs; the case with one more "y" has 127
  // and must turn into kOther.
  const std::string longest(kMaxCommandFileCommand, 'x');
  struct Case {
    std::string line;
    Kind kind;
    std::string command;
  };
  const Case cases[] = {
      {"Down", Kind::kDown, ""},
      {"Downtime", Kind::kOther, ""},
      {"down", Kind::kOther, ""},
      {"Down ", Kind::kOther, ""},
      {"Execute QRMXTRA 2 IPPORT", Kind::kExecute, "QRMXTRA 2 IPPORT"},
      {"Execute  two blanks", Kind::kExecute, " two blanks"},
      {"ExecOH TDOC", Kind::kExecOH, "TDOC"},
      {"Execute", Kind::kOther, ""},
      // decision: an empty command is ignored, not run as the empty chain
      // command that ends the node.
      {"Execute ", Kind::kOther, ""},
      {"ExecOH ", Kind::kOther, ""},
      {"Execute " + longest, Kind::kExecute, longest},
      // decision: a command too long is refused, not run cut short.
      {"Execute " + longest + "y", Kind::kOther, ""},
      {"Executes x", Kind::kOther, ""},
      {"", Kind::kOther, ""},
  };
  for (const Case& c : cases) {
    const CommandFileLine got = ParseCommandFileLine(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(got.command, c.command) << c.line;
    // The reason ends up in the log, so it must not be empty; its wording is left open.
    if (got.kind == Kind::kOther) {
      EXPECT_FALSE(got.why.empty()) << c.line;
    }
  }
}

class CommandFilesTest : public WaitFixture {
 protected:
  std::string Path(const std::string& name) const { return (inst_.home / name).string(); }
  // Keeps a reference to actions_, which belongs to the base class and is therefore built before
  // files_ and destroyed after it.
  CommandFiles files_{actions_};
};

// decision: command files run only when the system's account wrote them.
TEST_F(CommandFilesTest, AFileOthersCouldHaveWrittenIsRefused) {
  // Each case starts from an acceptable file and directory, and make spoils one thing, so the
  // refusal can have only that cause.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"mode 0666", [](const std::string& p) { chmod(p.c_str(), 0666); }, "writable by group or others"},
      {"mode 0620", [](const std::string& p) { chmod(p.c_str(), 0620); }, "writable by group or others"},
      {"a symbolic link",
       [this](const std::string& p) {
         // The target holds a valid line, so a reader that followed the link would shut the node
         // down.
         tree_.Write("elsewhere", "Down\r\n");
         std::filesystem::remove(p);
         std::filesystem::create_symlink(tree_.Path("elsewhere"), p);
       },
       "a symbolic link"},
      {"a directory others may write",
       [this](const std::string&) { chmod(inst_.home.c_str(), 0777); },
       "writable by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes back the 0777 of the directory case, whatever the order of the cases.
    chmod(inst_.home.c_str(), 0755);
    WriteMain("CMD1.FLG", "Down\r\n");
    c.make(Path("CMD1.FLG"));
    const TrustedRead r = ReadTrustedCommandFile(ctx_.mainDir, "CMD1.FLG", 4096);
    EXPECT_EQ(r.status, TrustedRead::Status::kRefused);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    log_.clear();
    // A new object for each case has no earlier refusal to compare with, so its first refusal must
    // reach the log and its second must not.
    CommandFiles files(actions_);
    EXPECT_EQ(files.ObeyCommandFile(session()), WaitStep::kGoOn);
    EXPECT_EQ(files.ObeyCommandFile(session()), WaitStep::kGoOn);
    EXPECT_EQ(log_.size(), 1u);  // logged once, not at every check
    // is_symlink looks at the link itself, so a refused link counts as left in place without
    // regard to its target.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("CMD1.FLG")) || MainExists("CMD1.FLG"));
    std::filesystem::remove(Path("CMD1.FLG"));
  }
  chmod(inst_.home.c_str(), 0755);
}

// decision: command files run only when the system's account wrote them.
TEST_F(CommandFilesTest, ACommandFileWrittenByAnotherAccountIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
  WriteMain("CMD1.FLG", "Execute echo ran > ran.txt\r\n");
  // The test runs as root, which could read the file anyway, so only the comparison of owner uids
  // stops the command.
  ASSERT_EQ(chown(Path("CMD1.FLG").c_str(), 4321, 4321), 0);
  EXPECT_EQ(files_.ObeyCommandFile(session()), WaitStep::kGoOn);
  EXPECT_TRUE(Logged("owned by uid 4321, not by the system's account"));
  EXPECT_TRUE(MainExists("CMD1.FLG"));
  EXPECT_FALSE(MainExists("ran.txt"));
  WriteMain("POLL1.NET", "echo ran > ran.txt\r\n");
  ASSERT_EQ(chown(Path("POLL1.NET").c_str(), 4321, 4321), 0);
  files_.RunPollFiles(session());
  EXPECT_TRUE(Logged("POLL1.NET refused: owned by uid 4321"));
  // The command itself would create ran.txt, so its absence shows that nothing ran, independently
  // of runs_.
  EXPECT_FALSE(MainExists("ran.txt"));
  EXPECT_TRUE(runs_.empty());
}

TEST_F(CommandFilesTest, AFlagWrittenForAnotherChannelIsOneItsNodeAccepts) {
  const mode_t old = umask(0);  // a writer's loose umask does not matter
  bool written = false;
  ASSERT_TRUE(WriteCommandFlag(ctx_.mainDir, 3, "Down", true, &written));
  umask(old);
  EXPECT_TRUE(written);
  EXPECT_EQ(Main("CMD3.FLG"), "Down\r\n");
  // Goes through the real reader, so writer and reader are tested against each other and not
  // against a mode number.
  const TrustedRead r = ReadTrustedCommandFile(ctx_.mainDir, "CMD3.FLG", 4096);
  EXPECT_EQ(r.status, TrustedRead::Status::kRead) << r.reason;
  // Only if absent: a file there (any spelling) stays.
  std::filesystem::remove(Path("CMD3.FLG"));
  // A lower-case name stands for the same flag, because the path is resolved without regard to
  // case.
  WriteMain("cmd3.flg", "Execute x\r\n");
  ASSERT_TRUE(WriteCommandFlag(ctx_.mainDir, 3, "Down", true, &written));
  EXPECT_FALSE(written);
  EXPECT_EQ(Main("cmd3.flg"), "Execute x\r\n");
  // Without onlyIfAbsent the line is replaced under the spelling already there; no second file
  // named CMD3.FLG appears beside it.
  ASSERT_TRUE(WriteCommandFlag(ctx_.mainDir, 3, "Down", false, &written));
  EXPECT_TRUE(written);
  EXPECT_EQ(Main("cmd3.flg"), "Down\r\n");
  // No temporary is left behind.
  int entries = 0;
  // The temporary's name begins with ".CMD"; rfind with position 0 tests for just that prefix.
  for (const auto& e : std::filesystem::directory_iterator(inst_.home)) {
    entries += e.path().filename().string().rfind(".CMD", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(entries, 0);
}

TEST_F(CommandFilesTest, DownEndsTheNodeOfItsChannel) {
  ctx_.channel = 2;
  WriteMain("CMD2.FLG", "Down\r\n");
  WriteMain("CMD1.FLG", "Down\r\n");  // another channel's: not ours
  const int64_t start = clock_.MonotonicMs();
  EXPECT_EQ(files_.ObeyCommandFile(session()), WaitStep::kShutdown);
  EXPECT_FALSE(MainExists("CMD2.FLG"));
  EXPECT_TRUE(MainExists("CMD1.FLG"));
  EXPECT_TRUE(Logged("CMD2.FLG: Down"));
  // Shown highlighted at row 3, column 2 for 3 seconds.
  EXPECT_NE(console_.Output().find("\x1b[3;2H\x1b[0;1;37;44mDown"), std::string::npos);
  // The elapsed time must be exactly one banner pause, so a second sleep on this path would fail
  // the test.
  EXPECT_EQ(clock_.MonotonicMs() - start, 3000);
  EXPECT_EQ(files_.ObeyCommandFile(session()), WaitStep::kGoOn);  // gone
}

TEST_F(CommandFilesTest, ExecuteRunsItsCommandThroughTheChainOnTheLine) {
  WriteMain("CMD1.FLG", "Execute echo hi > out.txt\r\n");
  EXPECT_EQ(files_.ObeyCommandFile(session()), WaitStep::kStartOver);
  EXPECT_EQ(Main("CHAIN1.CMD"), "echo hi > out.txt\r\n");
  EXPECT_EQ(Main("out.txt"), "hi\n");
  // The suffix "[line]" marks a run with withLine true; the ExecOH test below expects its entry
  // without it.
  EXPECT_EQ(runs_, std::vector<std::string>{"echo hi > out.txt [line]"});
  EXPECT_EQ(offHooks_, 0);
  EXPECT_FALSE(MainExists("CMD1.FLG"));
}

TEST_F(CommandFilesTest, ExecOhTakesTheModemOffHookFirst) {
  recordRuns_ = true;
  // A bare LF ends the line as well as CR LF does, so the command is "TDOC" with nothing after it.
  WriteMain("CMD1.FLG", "ExecOH TDOC\n");
  EXPECT_EQ(files_.ObeyCommandFile(session()), WaitStep::kStartOver);
  EXPECT_EQ(runs_, std::vector<std::string>{"TDOC"});
  EXPECT_EQ(offHooks_, 1);
}

TEST_F(CommandFilesTest, OtherLinesAreLoggedDeletedAndIgnored) {
  recordRuns_ = true;
  // An unknown word, a known form without a command and a free text all end as kOther, and the
  // file is deleted each time so it is not logged again at the next check.
  for (const char* line : {"Downtime", "Execute ", "Reboot now"}) {
    log_.clear();
    WriteMain("CMD1.FLG", std::string(line) + "\r\n");
    EXPECT_EQ(files_.ObeyCommandFile(session()), WaitStep::kGoOn) << line;
    EXPECT_TRUE(Logged(std::string("CMD1.FLG: ") + line)) << line;
    EXPECT_TRUE(Logged("CMD1.FLG ignored")) << line;
    EXPECT_FALSE(MainExists("CMD1.FLG")) << line;
  }
  EXPECT_TRUE(runs_.empty());
}

TEST_F(CommandFilesTest, PollFilesRunUntilNoneIsLeft) {
  // The first poll leaves the next one.
  WriteMain("poll1.net",
            "echo one >> polled.txt; echo 'echo two >> polled.txt' > POLL1.NET; chmod 644 POLL1.NET"
            "\r\n");
  // One call must run both. The first file is deleted before its command runs, so the POLL1.NET
  // that command writes is a new file for the next pass; its chmod keeps a loose umask from
  // getting it refused.
  files_.RunPollFiles(session());
  EXPECT_EQ(Main("polled.txt"), "one\ntwo\n");
  EXPECT_FALSE(MainExists("POLL1.NET"));
  EXPECT_FALSE(MainExists("poll1.net"));
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_EQ(runs_[1], "echo two >> polled.txt [line]");
}

TEST_F(CommandFilesTest, APollFileOfFourKilobytesIsLeftAlone) {
  WriteMain("POLL1.NET", "echo x" + std::string(4090, ' '));  // 4096 bytes
  files_.RunPollFiles(session());
  files_.RunPollFiles(session());
  EXPECT_TRUE(MainExists("POLL1.NET"));
  EXPECT_TRUE(runs_.empty());
  // Two rounds met the same file with the same reason, so there is one log line.
  EXPECT_EQ(LoggedCount("POLL1.NET left alone"), 1);
  WriteMain("POLL1.NET", "echo x" + std::string(4089, ' '));  // 4095 bytes
  recordRuns_ = true;
  files_.RunPollFiles(session());
  // The 4089 blanks of padding count towards the size limit but are trimmed from the command.
  EXPECT_EQ(runs_, std::vector<std::string>{"echo x [line]"});
  EXPECT_FALSE(MainExists("POLL1.NET"));
}

// decision: commands run with the modem off hook get the console, not the line.
TEST_F(CommandFilesTest, OnlyLineCommandsTalkOverTheLine) {
  for (bool withLine : {true, false}) {
    SCOPED_TRACE(withLine);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // One end of the socket pair plays the modem line; whatever reaches it can be read from sv[1].
    ctx_.serialHandle = std::make_unique<FdLine>(sv[0], sv[0], true, "test");
    ctx_.localMode = 0;
    EXPECT_EQ(RunWaitCommand(session(), "echo over-the-line >&1 2>/dev/null", withLine), 0);
    // The console run sets localMode to 1 while the command runs; the session must get its 0 back.
    EXPECT_EQ(ctx_.localMode, 0);
    // The read loop below ends at end of file, which comes only when the line's end of the pair is
    // closed.
    ctx_.serialHandle.reset();
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(sv[1]);
    EXPECT_EQ(got.find("over-the-line") != std::string::npos, withLine) << got;
  }
}

}  // namespace
}  // namespace quorim::node
