#include "node/door_run.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/records/channel_status.h"
#include "node/account_settings_fixture.h"
#include "node/chain_command.h"
#include "platform/fd_line.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace quorim::node {
namespace {

TEST(DoorMacros, EachReplacedAtItsFirstPlaceWithQuotedValues) {
  // decision: door macros quoted in one pass
  ChannelContext ctx;
  ctx.channel = 3;
  ctx.comPort = 66;
  ctx.connectSpeed = 14400;
  ctx.flowControl = "on";
  ctx.workDir = "/bbs/TEMP/N3/";
  ctx.mainDir = "/bbs/";
  struct Case {
    const char* command;
    const char* part1;
    const char* part2;
    const char* flow;
    const char* expanded;
    bool mainCopies;
  };
  const Case cases[] = {
      {"DOOR %1 %1", "", "", "on", "DOOR 3 %1", false},
      {"DOOR %2 %3 %4", "", "", "on", "DOOR 2 14400 on", false},
      {"DOOR %4.", "", "", "", "DOOR ''.", false},
      // A blank and a quote stay inside one word.
      {"DOOR %9", "O'", "Ha y", "on", "DOOR 'O'\\''Ha y'", false},
      {"DOOR %9 ; rm -rf x", "$(r", "m)", "on", "DOOR '$(rm)' ; rm -rf x", false},
      // A value holding a macro is not searched again: the sysop's %C is.
      {"DOOR %9 %C", "%C", "", "on", "DOOR %C 9", false},
      {"DOOR %C %9", "%1", "", "on", "DOOR 9 %1", false},
      {"DOOR %WDOOR.SYS %M", "", "", "on", "DOOR /bbs/TEMP/N3/DOOR.SYS /bbs/", true},
      {"DOOR", "", "", "on", "DOOR", false},
  };
  for (const Case& c : cases) {
    ctx.currentUser.doorMacroPart1 = c.part1;
    ctx.currentUser.doorMacroPart2 = c.part2;
    ctx.flowControl = c.flow;
    const ExpandedDoorCommand got = ExpandDoorMacros(ctx, c.command, 9);
    EXPECT_EQ(got.text, c.expanded) << c.command;
    EXPECT_EQ(got.mainDirectoryCopies, c.mainCopies) << c.command;
  }
  // A work directory with a blank is one word.
  ctx.workDir = "/bbs/my temp/N3/";
  EXPECT_EQ(ExpandDoorMacros(ctx, "cat %WDOOR.SYS", 9).text, "cat '/bbs/my temp/N3/'DOOR.SYS");
  ctx.workDir = "/bbs/TEMP/N3";
  ctx.mainDir = "";
  EXPECT_EQ(ExpandDoorMacros(ctx, "DOOR %W %M", 9).text, "DOOR /bbs/TEMP/N3/ ./");
  // Locally the door is told descriptor 0.
  EXPECT_EQ(ExpandDoorMacros(ctx, "DOOR %C", -1).text, "DOOR 0");
}

class RunDoorTest : public AccountFixture {
 protected:
  void SetUp() override {
    AddUsers({{"Sysop", 255}, {"Nora Batty", 50}});
    LogOn(2);
    ctx_.channel = 3;
    ctx_.comPort = 3;
    ctx_.connectSpeed = 9600;
    ctx_.localMode = 0;
    ctx_.mainConfig.channels = 4;
    ctx_.mainConfig.aliasesAllowed = 1;
    ctx_.workDir = tree_.Path("TEMP/N3").string() + "/";
    std::filesystem::create_directories(ctx_.workDir);
    session().resumeName = "GAMES";
    session().resumeKind = 1;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ctx_.serialHandle = std::make_unique<FdLine>(sv[0], sv[0], true, "test");
    far_ = sv[1];
  }
  void TearDown() override {
    if (far_ >= 0) close(far_);
  }
  std::string ReadFar() {
    ctx_.serialHandle.reset();  // our end closed: the far end reads to its end
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(far_, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  std::string Main(const std::string& name) { return tree_.Read((inst_.home / name).string()); }
  bool MainHas(const std::string& name) { return tree_.Exists((inst_.home / name).string()); }
  bool Logged(const std::string& part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  int far_ = -1;
};

TEST_F(RunDoorTest, TheDoorTalksOverTheLineReadsItsDropFileAndTheSessionGoesOn) {
  ASSERT_EQ(write(far_, "Zed\n", 4), 4);
  std::string command =
      "read who; echo \"hello $who\"; echo on the line >&%C; "
      "sed -n 10p %WDOOR.SYS > name.out; echo %1 %1 > channel.out";
  const int status = RunDoor(session(), command);
  EXPECT_EQ(status, 0);
  // The caller's text is changed: %C names the line's descriptor.
  EXPECT_NE(command.find(">&" + std::to_string(DoorLineFd(ctx_)) + ";"), std::string::npos) << command;
  EXPECT_EQ(ReadFar(), "hello Zed\non the line\n");
  EXPECT_EQ(Main("name.out"), "Nora Batty\r\n");
  EXPECT_EQ(Main("channel.out"), "3 %1\n");
  EXPECT_TRUE(Logged("Door: read who;")) << (log_.empty() ? "" : log_[0]);
  EXPECT_TRUE(Logged("(from GAMES.FB)"));
  // Nothing was left in the shared main directory.
  EXPECT_FALSE(MainHas("DOOR.SYS"));
  rec::RecordFile f;
  ASSERT_TRUE(OpenChannelStatusFile(ctx_.controlDir, 4, f));
  ChannelStatus r;
  ASSERT_TRUE(ReadChannelStatus(f, 3, r));
  EXPECT_EQ(r.resumeName, "GAMES");
  EXPECT_EQ(r.resumeKind, 1);
}

TEST_F(RunDoorTest, TheEnterThatChoseTheDoorIsNotTheDoorsFirstLine) {
  // decision: the Enter that chose a door is the node's
  // The door number ends by itself at its one digit; the Enter after it,
  // in whatever form the client sends it, is the node's.
  using std::string_literals::operator""s;
  // A key that is no part of an Enter cannot go back on the line: it waits
  // for the node in the type-ahead.
  struct Case {
    std::string typed;
    const char* door;
    const char* kept;
  };
  for (const Case& c : {Case{"1\r\nZed\n"s, "got Zed\n", ""}, Case{"1\r\0Zed\n"s, "got Zed\n", ""},
                        Case{"1\rZed\n"s, "got ed\n", "Z"}, Case{"1Zed\n"s, "got ed\n", "Z"}}) {
    const std::string& typed = c.typed;
    ctx_.typeAhead.clear();
    ASSERT_EQ(write(far_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(keys_->InputNumber("?Q", 1, ""), "1");
    std::string command = "read x; echo got $x";
    EXPECT_EQ(RunDoor(session(), command), 0);
    std::string got;
    char buf[256];
    while (got.find('\n') == std::string::npos) {
      const ssize_t n = read(far_, buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got.substr(got.find("got")), c.door) << typed.size();
    EXPECT_EQ(ctx_.typeAhead, c.kept) << typed.size();
  }
}

TEST_F(RunDoorTest, TheLogNamesAScriptWhenTheResumePointIsOne) {
  session().resumeName = "START";
  session().resumeKind = 0;
  std::string command = "exit 0";
  RunDoor(session(), command);
  EXPECT_TRUE(Logged("Door: exit 0 (from START.T)"));
}

TEST_F(RunDoorTest, MainDirectoryCopiesLieThereOnlyWhileTheDoorRuns) {
  // decision: drop files in the main directory only when asked
  // What a node killed during its door left there goes first.
  tree_.Write((inst_.home / "DORINFO7.DEF").string(), "Caller of line 7\r\n");
  tree_.Write((inst_.home / "DORINFO.TXT").string(), "not a drop file\r\n");
  std::string command = "cat DOOR.SYS > seen.out; ls DORINFO*.DEF > listed.out; ls %M > /dev/null";
  EXPECT_EQ(RunDoor(session(), command), 0);
  EXPECT_NE(Main("seen.out").find("Nora Batty"), std::string::npos);
  EXPECT_EQ(Main("listed.out"), "DORINFO3.DEF\n");
  EXPECT_FALSE(MainHas("DORINFO7.DEF"));
  EXPECT_TRUE(MainHas("DORINFO.TXT"));
  EXPECT_FALSE(MainHas("DOOR.SYS"));
  EXPECT_FALSE(MainHas("DORINFO3.DEF"));
}

TEST_F(RunDoorTest, AnotherLinesDropFilesInTheMainDirectoryKeepThisDoorOut) {
  // decision: one channel's drop files in the main directory at a time
  WholeFileLock other;
  ASSERT_TRUE(other.Acquire(ctx_.controlDir + "DROPFILE.LCK"));
  ASSERT_TRUE(tree_.Write((inst_.home / "DOOR.SYS").string(), "other caller\r\n").string().size());
  std::string command = "touch ran.out %M";
  EXPECT_EQ(RunDoor(session(), command), kNotStarted);
  EXPECT_FALSE(MainHas("ran.out"));
  EXPECT_EQ(Main("DOOR.SYS"), "other caller\r\n");  // the other line's copy untouched
  EXPECT_NE(ReadFar().find(kDoorMainDirectoryBusy), std::string::npos);
  EXPECT_TRUE(Logged("Door not started"));
  other.Release();
  std::string again = "touch ran.out %M";
  EXPECT_EQ(RunDoor(session(), again), 0);
  EXPECT_TRUE(MainHas("ran.out"));
}

TEST_F(RunDoorTest, ADoorThatCannotStartIsLoggedAndToldAndAnEmptyOneNeverEndsTheNode) {
  // decision: an empty door command line runs nothing
  std::string missing = "no_such_door_program %1";
  EXPECT_EQ(RunDoor(session(), missing), 127);
  EXPECT_TRUE(Logged("could not be started (status 127): no_such_door_program 3"));
  std::string empty = "   ";
  EXPECT_EQ(RunDoor(session(), empty), kNotStarted);
  EXPECT_TRUE(Logged("Door not started: its command line is empty"));
  EXPECT_NE(ReadFar().find(kProgramNotStarted), std::string::npos);
}

TEST_F(RunDoorTest, TheCommandProcessorKeyIsTheSysopsAlone) {
  // decision: command processor door for the sysop only
  const std::string comspec =
      tree_.WriteExecutable("bin/comspec", "#!/bin/sh\necho shell > shell.out\n").string();
  EXPECT_EQ(RunCommandProcessorDoor(session(), comspec), kNotStarted);
  EXPECT_FALSE(MainHas("shell.out"));
  EXPECT_TRUE(Logged("Command processor not given to user #2"));
  LogOn(1);
  EXPECT_EQ(RunCommandProcessorDoor(session(), comspec), 0);
  EXPECT_TRUE(MainHas("shell.out"));
  EXPECT_NE(ReadFar().find(kShellDoorRefused), std::string::npos);
}

}  // namespace
}  // namespace quorim::node
