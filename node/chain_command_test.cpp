#include "node/chain_command.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "node/account_settings_fixture.h"
#include "platform/fd_line.h"
#include "platform/file_lock.h"

namespace quorim::node {
namespace {

class ChainCommandTest : public AccountFixture {
 protected:
  std::string Main(const std::string& name) { return tree_.Read((inst_.home / name).string()); }
  bool Logged(const std::string& part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Puts the caller on one end of a socket pair; the test holds the other.
  int UseSocketLine() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ctx_.serialHandle = std::make_unique<FdLine>(sv[0], sv[0], true, "test");
    far_ = sv[1];
    return sv[1];
  }
  std::string ReadFar() {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(far_, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  void TearDown() override {
    if (far_ >= 0) close(far_);
  }
  int far_ = -1;
};

TEST_F(ChainCommandTest, TheFileHoldsTheCommandWithCrLfAndAnEmptyOneDeletesIt) {
  for (int channel : {3, 12}) {
    ctx_.channel = static_cast<int16_t>(channel);
    const std::string name = "CHAIN" + std::to_string(channel) + ".CMD";
    ASSERT_TRUE(WriteChainCommand(ctx_, "TFIDO " + std::to_string(channel) + " /HOST"));
    EXPECT_EQ(Main(name), "TFIDO " + std::to_string(channel) + " /HOST\r\n");
    ASSERT_TRUE(WriteChainCommand(ctx_, "echo one\r\necho two"));
    EXPECT_EQ(Main(name), "echo one\r\necho two\r\n");
    ASSERT_TRUE(WriteChainCommand(ctx_, ""));
    EXPECT_FALSE(tree_.Exists((inst_.home / name).string()));
  }
}

TEST_F(ChainCommandTest, TheProgramTalksOverTheLineInTheMainDirectory) {
  ctx_.localMode = 0;
  const int far = UseSocketLine();
  ASSERT_EQ(write(far, "Zed\n", 4), 4);
  // Several lines and a system program name: every line runs, and QRMXTRA
  // is the stand-in from the bin directory.
  tree_.WriteExecutable("bin/qrmxtra", "#!/bin/sh\necho \"xtra $*\" > xtra.out\n");
  SetBinDirectory(tree_.Path("bin").string());
  const int status = RunChainCommand(session(), "read name; echo \"hi $name\"; pwd > where.out\r\n"
                                                "QRMXTRA.EXE 3 WHO");
  SetBinDirectory("");
  EXPECT_EQ(status, 0);
  ctx_.serialHandle.reset();  // our end closed: the far end reads to its end
  EXPECT_EQ(ReadFar(), "hi Zed\n");
  EXPECT_EQ(Main("where.out"), std::filesystem::canonical(inst_.home).string() + "\n");
  EXPECT_EQ(Main("xtra.out"), "xtra 3 WHO\n");
  EXPECT_TRUE(log_.empty());
  EXPECT_NE(console_.Output().find("\x1b[2J"), std::string::npos);  // the console cleared
}

TEST_F(ChainCommandTest, AFailureIsLoggedAndTheCallerToldTheSessionGoesOn) {
  struct Case {
    const char* command;
    int status;
    const char* logged;  // nullptr: nothing
    const char* told;
  };
  const Case cases[] = {
      {"exit 0", 0, nullptr, nullptr},
      {"exit 3", 3, "ended with status 3: exit 3", kProgramFailed},
      {"no_such_door_program", 127, "could not be started (status 127): no_such_door_program",
       kProgramNotStarted},
      {"kill -TERM $$", 128 + 15, "ended with status 143", kProgramFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    log_.clear();
    Sent();
    EXPECT_EQ(RunChainCommand(session(), std::string(c.command) + " 2>/dev/null"), c.status);
    EXPECT_EQ(log_.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << log_.front();
    }
    const std::string seen = Sent();
    if (c.told) {
      EXPECT_NE(seen.find(c.told), std::string::npos) << seen;
    } else {
      EXPECT_EQ(seen, "");
    }
    EXPECT_TRUE(keys_->CheckCarrier());
  }
}

TEST_F(ChainCommandTest, AnEmptyCommandEndsTheNodeAndRunsNothing) {
  ctx_.channel = 4;
  ASSERT_TRUE(WriteChainCommand(ctx_, "REM"));
  EXPECT_EQ(RunChainCommand(session(), ""), kChainEndsNode);
  EXPECT_FALSE(tree_.Exists((inst_.home / "CHAIN4.CMD").string()));
  EXPECT_TRUE(log_.empty());
}

// The program holds the locked mark with the node: a node started after
// ours died waits on it while the program still runs on the line.
TEST_F(ChainCommandTest, TheProgramHoldsTheRunningMarkWhichGoesWhenItReturns) {
  ctx_.channel = 5;
  const std::string mark = (inst_.home / "CHAIN5.RUN").string();
  ASSERT_EQ(RunChainCommand(session(), "test -e CHAIN5.RUN && ls -l /proc/$$/fd/ > fds.out"), 0);
  EXPECT_NE(Main("fds.out").find("CHAIN5.RUN"), std::string::npos) << Main("fds.out");
  EXPECT_FALSE(tree_.Exists(mark));
  EXPECT_FALSE(ClearChainRunning(ctx_, nullptr));  // no mark: a node that died elsewhere
}

TEST_F(ChainCommandTest, StartUpWaitsForTheProgramOfTheDeadNodeThenClearsTheMark) {
  ctx_.channel = 6;
  const std::string mark = (inst_.home / "CHAIN6.RUN").string();
  // The orphaned program: another open of the file holding the lock. It
  // ends (lets go) when the node says it waits.
  WholeFileLock program;
  ASSERT_TRUE(program.Acquire(mark));
  std::vector<std::string> said;
  EXPECT_TRUE(ClearChainRunning(ctx_, [&](std::string_view line) {
    said.emplace_back(line);
    program.Release();
  }));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("waiting for it to end"), std::string::npos);
  EXPECT_FALSE(tree_.Exists(mark));
  // A mark nobody holds (the program ended with the node): no wait.
  tree_.Write(mark, "");
  said.clear();
  EXPECT_TRUE(ClearChainRunning(ctx_, [&](std::string_view line) { said.emplace_back(line); }));
  EXPECT_TRUE(said.empty());
  EXPECT_FALSE(tree_.Exists(mark));
}

}  // namespace
}  // namespace quorim::node
