// Test-only: a laid-out installation for the node (syspaths.cfg, MAIN.CFG,
// channelx.cfg, a prompt file), the test clock, and a started NodeProcess
// whose modem channel's line is one end of a memory pair.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/accounts/user_accounts.h"
#include "common/records/channel_config.h"
#include "common/records/main_config.h"
#include "common/records/password_store.h"
#include "common/terminal/prompt_file.h"
#include "common/records/system_paths.h"
#include "common/services/locks.h"
#include "node/node_startup.h"
#include "common/records/installation_fixture.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory_line.h"
#include "platform/record.h"
#include "testing/temp_tree.h"

namespace quorim::node {

class NodeFixture : public ::testing::Test {
 protected:
  // Channel 1 gets a modem record and channel 2 a copy with COM port 0, so one installation covers
  // both the modem and the local path of StartNode. No prompt file is written here: a test that
  // needs a full start calls WritePrompts first.
  NodeFixture() : scoped_(&clock_) {
    const SystemPaths sp = quorim::testing::SystemPathsOf(inst_);
    WriteRecord("syspaths.cfg", rec::EncodeNew(SystemPaths::Layout(), sp));
    config_.channels = 2;
    WriteConfig();
    ChannelConfig c1;
    c1.comPort = 1;
    c1.portAddress = 0x3F8;
    c1.portIrq = 4;
    c1.lockedSpeed = 38400;
    ChannelConfig c2 = c1;
    c2.comPort = 0;
    std::vector<uint8_t> all = rec::EncodeNew(ChannelConfig::Layout(), c1);
    std::vector<uint8_t> second = rec::EncodeNew(ChannelConfig::Layout(), c2);
    // The file is a plain run of records, so the order of appending decides which channel a record
    // serves.
    all.insert(all.end(), second.begin(), second.end());
    WriteRecord("channelx.cfg", all);
  }

  void WriteRecord(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(inst_.home / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Replaces the whole file. A test that changes config_ must call this again before StartNode to
  // have the change seen.
  void WriteConfig() { WriteRecord("MAIN.CFG", rec::EncodeNew(MainConfig::Layout(), config_)); }
  // Prompt n is "<n>>" unless given.
  void WritePrompts(const std::string& name = "DEFAULT.STR", std::vector<std::string> prompts = {}) {
    // Only a list with no entries gets the default prompts. A list holding one empty string is
    // written as it is, which is how a test makes prompt 1 empty.
    if (prompts.empty()) {
      for (int n = 1; n <= 500; ++n) prompts.push_back("<" + std::to_string(n) + ">");
    }
    std::string bytes;
    ASSERT_TRUE(EncodePromptFile("English", prompts, &bytes));
    std::ofstream(inst_.text / name, std::ios::binary) << bytes;
  }
  // A caller's account with its password stored; returns the user number.
  int32_t AddUser(const std::string& handle, int16_t level, const std::string& password) {
    // Joining an empty name to a path adds the closing separator.
    SharedLocks locks((inst_.control / "").string(), 9);
    UserRecord u;
    u.handle = handle;
    u.realName = "Real " + handle;
    u.securityLevel = level;
    u.dailyTimeLimit = 60;
    u.emulation = 1;
    u.pageLength = 24;
    const std::string data = (inst_.data / "").string();
    const int32_t n = CreateUserAccount(data, locks, u);
    PasswordStore store(data, PasswordHashCost::Minimum());
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a number.
    EXPECT_TRUE(SetUserPassword(store, n, u, password));
    return n;
  }
  StartInput Input(std::string cmd, std::string dszlog = "/tmp/dsz.log") {
    StartInput in;
    in.commandLine = std::move(cmd);
    in.home = inst_.home.string() + "/";
    in.dszlog = std::move(dszlog);
    // Stores a copy of each line. The list is not emptied between starts, so a test that starts
    // twice and counts lines clears it itself.
    in.consoleLine = [this](std::string_view s) { lines_.emplace_back(s); };
    return in;
  }
  // A process whose modem line is the memory pair's end a.
  std::unique_ptr<NodeProcess> Process() {
    auto p = std::make_unique<NodeProcess>();
    p->console = &console_;
    p->passwordCost = PasswordHashCost::Minimum();
    // Runs only when StartNode opens a channel with a COM port, so caller_ stays null for a local
    // one. The node takes end a, while end b stays in pair_ and caller_ merely points at it. A
    // second call replaces the pair, and a pointer kept from the first is then dangling.
    p->openLine = [this]() -> std::unique_ptr<Line> {
      pair_ = MemoryLinePair::Make();
      caller_ = pair_.b.get();
      return std::move(pair_.a);
    };
    return p;
  }
  std::string Data(const std::string& name) const {
    std::ifstream in(inst_.data / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  TestClock clock_{{2026, 12, 19, 13, 50, 0, 0, 6, 352}};
  // Takes the address of clock_, so it must be declared after it and is destroyed before it. inst_
  // depends on tree_ in the same way.
  ScopedTestClock scoped_;
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  MainConfig config_;
  FakeConsole console_;
  MemoryLinePair pair_;
  MemoryLine* caller_ = nullptr;
  std::vector<std::string> lines_;
};

}  // namespace quorim::node
