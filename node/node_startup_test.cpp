#include "node/node_startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "node/channel_marks.h"
#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

class NodeStartupTest : public ::testing::Test {
 protected:
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  std::vector<std::string> lines_;

  void WritePrompts(const char* name, std::vector<std::string> prompts) {
    std::string bytes;
    ASSERT_TRUE(EncodePromptFile("English", prompts, &bytes));
    std::ofstream(inst_.text / name, std::ios::binary) << bytes;
  }
  StartInput Input(std::string cmd, std::string dszlog = "/tmp/dsz.log") {
    StartInput in;
    in.commandLine = std::move(cmd);
    in.home = inst_.home.string() + "/";
    in.dszlog = std::move(dszlog);
    in.consoleLine = [this](std::string_view s) { lines_.emplace_back(s); };
    return in;
  }
};

TEST_F(NodeStartupTest, MissingPromptFileIsFatal) {
  NodeStart start;
  EXPECT_FALSE(StartNode(Input("0"), start));
  EXPECT_EQ(lines_, (std::vector<std::string>{"Quorim 2.00  for OS/2", "DEFAULT.STR not found!",
                                              "Please make sure that file DEFAULT.STR",
                                              "resides in your Text Directory.", "\a"}));
  WritePrompts("DEFAULT.STR", {""});  // prompt 1 empty counts as not loaded
  lines_.clear();
  EXPECT_FALSE(StartNode(Input("0"), start));
  ASSERT_GE(lines_.size(), 2u);
  EXPECT_EQ(lines_[1], "DEFAULT.STR not found!");
}

TEST_F(NodeStartupTest, MissingDszlogIsFatal) {
  WritePrompts("Default.Str", {"Welcome"});
  NodeStart start;
  EXPECT_FALSE(StartNode(Input("0", ""), start));
  EXPECT_EQ(lines_.back(), "\a");
  EXPECT_EQ(lines_[lines_.size() - 2], "DSZLOG environment variable not set.");
}

TEST_F(NodeStartupTest, StartsAChannelAndFindsAResumableRecord) {
  WritePrompts("DEFAULT.STR", {"Welcome", "Name?"});
  NodeStart start;
  ASSERT_TRUE(StartNode(Input("3 /AC /B115200 *games"), start));
  EXPECT_EQ(start.command.channel, 3);
  EXPECT_EQ(start.command.connectSpeed, 115200);
  EXPECT_EQ(start.command.startScript, "GAMES");
  EXPECT_EQ(start.prompts.prompts[1], "Name?");
  EXPECT_TRUE(fs::is_directory(inst_.temp / "N3"));
  EXPECT_EQ(start.control.Count(), 4);
  EXPECT_FALSE(start.resume);
  EXPECT_EQ(lines_.back(), "Channel 3 Local");

  OnlineMark mark;
  mark.userNumber = 7;
  mark.handle = std::string(40, 'H');
  mark.connectSpeed = 115200;
  ASSERT_TRUE(MarkChannelOnline(start.control, 3, mark));
  ChannelStatus st;
  ASSERT_TRUE(ReadChannelStatus(start.control, 3, st));
  EXPECT_EQ(st.activity, "On-Line");
  EXPECT_EQ(st.userName.size(), 32u);

  NodeStart again;
  ASSERT_TRUE(StartNode(Input("3"), again));
  EXPECT_TRUE(again.resume);
  EXPECT_EQ(again.status.userNumber, 7);

  ASSERT_TRUE(MarkChannelWaiting(again.control, 3, 19200, 600));
  ASSERT_TRUE(ReadChannelStatus(again.control, 3, st));
  EXPECT_EQ(st.activity, "Waiting...");
  EXPECT_EQ(st.userNumber, 0);
  EXPECT_EQ(st.userName, "");
  EXPECT_EQ(st.speed, 19200);
  EXPECT_EQ(st.resumeName, "START");
  EXPECT_EQ(st.lockWord, 0);
}

}  // namespace
}  // namespace quorim::node
