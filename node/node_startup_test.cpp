#include "node/node_startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "node/channel_marks.h"
#include "node/node_fixture.h"

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

class NodeStartupTest : public NodeFixture {};

TEST_F(NodeStartupTest, MissingPromptFileAndDszlogAreFatal) {
  auto p = Process();
  EXPECT_FALSE(StartNode(Input("0"), *p));
  // The banner says the system it runs on: "for Linux".
  EXPECT_EQ(lines_, (std::vector<std::string>{"Quorim 2.00  for Linux", "DEFAULT.STR not found!",
                                              "Please make sure that file DEFAULT.STR",
                                              "resides in your Text Directory.", "\a"}));
  WritePrompts("DEFAULT.STR", {""});  // prompt 1 empty counts as not loaded
  lines_.clear();
  p = Process();
  EXPECT_FALSE(StartNode(Input("0"), *p));
  ASSERT_GE(lines_.size(), 2u);
  EXPECT_EQ(lines_[1], "DEFAULT.STR not found!");

  fs::remove(inst_.text / "DEFAULT.STR");
  WritePrompts("Default.Str");  // found without regard to case
  lines_.clear();
  p = Process();
  EXPECT_FALSE(StartNode(Input("0", ""), *p));
  EXPECT_EQ(lines_.back(), "\a");
  EXPECT_EQ(lines_[lines_.size() - 2], "DSZLOG environment variable not set.");
}

// Read as zeros, a missing main configuration would give every caller
// level 0: the node names the file and stops, as for a cut-short one.
// decision: missing main configuration stops the node (docs/DECISIONS.md).
TEST_F(NodeStartupTest, AMissingOrEmptyConfigurationFileIsFatal) {
  WritePrompts();
  struct Case {
    std::string file;
    std::string channel;
    bool empty;  // left empty instead of removed
  } cases[] = {
      {"MAIN.CFG", "0", false},  {"MAIN.CFG", "1", true},     {"syspaths.cfg", "0", false},
      {"syspaths.cfg", "2", true}, {"channelx.cfg", "1", false}, {"channelx.cfg", "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " channel " + c.channel);
    const fs::path path = inst_.home / c.file;
    const std::string kept = tree_.Read("BBS/" + c.file);
    if (c.empty) {
      std::ofstream(path, std::ios::binary | std::ios::trunc);
    } else {
      fs::remove(path);
    }
    lines_.clear();
    auto p = Process();
    EXPECT_FALSE(StartNode(Input(c.channel), *p));
    ASSERT_GE(lines_.size(), 2u);
    EXPECT_NE(lines_[1].find(c.file + " not found"), std::string::npos) << lines_[1];
    EXPECT_EQ(lines_.back(), "\a");
    EXPECT_FALSE(fs::exists(inst_.temp / ("N" + c.channel)));  // stopped before any work
    std::ofstream(path, std::ios::binary) << kept;
  }
  // Channel 0 has no record in channelx.cfg and needs none.
  fs::remove(inst_.home / "channelx.cfg");
  lines_.clear();
  auto p = Process();
  EXPECT_TRUE(StartNode(Input("0"), *p));
}

TEST(ChannelConsoleLine, ModemAndLocal) {
  ChannelConfig c;
  c.comPort = 2;
  c.portAddress = 0x2F8;
  c.portIrq = 3;
  EXPECT_EQ(ChannelConsoleLine(2, c, false), "Channel 2 COM2 (2F8,3) ");
  EXPECT_EQ(ChannelConsoleLine(0, c, true), "Channel 0 Local");
}

// The configuration comes from the installation's own files: syspaths.cfg
// places the directories, channelx.cfg the port.
TEST_F(NodeStartupTest, StartsAModemChannelFromTheSharedConfiguration) {
  WritePrompts();
  tree_.Write("BBS/OFFLINE.EVT", "x");
  auto p = Process();
  ASSERT_TRUE(StartNode(Input("1 /AC /B115200 *games"), *p));
  EXPECT_EQ(p->command.channel, 1);
  EXPECT_EQ(p->command.connectSpeed, 115200);
  EXPECT_EQ(p->ctx.functionBlockName, "GAMES");
  EXPECT_EQ(p->ctx.textDir, inst_.text.string() + "/");
  EXPECT_EQ(p->out->prompts().Text(2), "<2>");
  EXPECT_TRUE(fs::is_directory(inst_.temp / "N1"));
  EXPECT_EQ(p->ctx.workDir, (inst_.temp / "N1").string());
  EXPECT_EQ(p->control.Count(), 3);
  EXPECT_EQ(p->ctx.comPort, 1);
  EXPECT_EQ(p->ctx.localMode, 0);
  ASSERT_NE(p->ctx.serialHandle, nullptr);
  EXPECT_FALSE(p->resume);
  EXPECT_EQ(lines_.back(), "Channel 1 COM1 (3F8,4) ");
  EXPECT_FALSE(tree_.Exists("BBS/OFFLINE.EVT"));
  EXPECT_EQ(tree_.Read("BBS/CHAIN1.CMD"), "REM\r\n");
  EXPECT_NE(p->locks, nullptr);
  EXPECT_NE(p->passwords, nullptr);
}

TEST_F(NodeStartupTest, ComPortZeroIsLocalAndAStatusRecordWithAUserResumes) {
  WritePrompts();
  tree_.Write("BBS/OFFLINE.EVT", "x");
  auto p = Process();
  ASSERT_TRUE(StartNode(Input("2"), *p));
  EXPECT_EQ(p->ctx.localMode, 1);
  EXPECT_EQ(p->ctx.serialHandle, nullptr);
  EXPECT_EQ(lines_.back(), "Channel 2 Local");
  EXPECT_TRUE(tree_.Exists("BBS/OFFLINE.EVT"));  // only channel 1 clears it

  OnlineMark mark;
  mark.userNumber = 7;
  mark.handle = std::string(40, 'H');
  ASSERT_TRUE(MarkChannelOnline(p->control, 2, mark));
  auto again = Process();
  ASSERT_TRUE(StartNode(Input("2"), *again));
  EXPECT_TRUE(again->resume);
  EXPECT_EQ(again->status.userNumber, 7);
  EXPECT_EQ(again->status.userName.size(), 32u);
}

// decision: killed nodes under run-board resume only inside a chained
// program. A node started after one that was killed takes the session up
// only when the last node died inside a chained program (CHAIN<ch>.RUN);
// a node started by hand resumes either way.
TEST_F(NodeStartupTest, AfterAKilledNodeOnlyASessionLeftInAChainedProgramResumes) {
  WritePrompts();
  struct Case {
    bool lastNodeKilled;
    bool inChain;
    bool resume;
  } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lastNodeKilled) + " " + std::to_string(c.inChain));
    auto p = Process();
    ASSERT_TRUE(StartNode(Input("2"), *p));
    OnlineMark mark;
    mark.userNumber = 7;
    mark.handle = "Nora";
    ASSERT_TRUE(MarkChannelOnline(p->control, 2, mark));
    if (c.inChain) tree_.Write("BBS/CHAIN2.RUN", "");
    auto again = Process();
    StartInput in = Input("2");
    in.lastNodeKilled = c.lastNodeKilled;
    ASSERT_TRUE(StartNode(in, *again));
    EXPECT_EQ(again->endedInChain, c.inChain);
    EXPECT_EQ(again->resume, c.resume);
    EXPECT_EQ(again->staleSession, !c.resume);
    EXPECT_FALSE(tree_.Exists("BBS/CHAIN2.RUN"));
  }
}

}  // namespace
}  // namespace quorim::node
