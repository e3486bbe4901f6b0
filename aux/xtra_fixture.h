// Test-only: an installation laid out for qrmxtra (syspaths.cfg, MAIN.CFG
// with three channels, prompt files, users), the test clock, and a run's
// session on a memory line whose other end the test holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aux/xtra_session.h"
#include "common/records/channel_status.h"
#include "common/records/main_config.h"
#include "common/records/system_paths.h"
#include "common/records/user_record.h"
#include "common/terminal/prompt_file.h"
#include "common/records/installation_fixture.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory_line.h"
#include "platform/paths.h"
#include "platform/record.h"
#include "testing/temp_tree.h"

namespace quorim::aux {

// Lays out a small installation in a temporary tree so that a test can add users, put them on
// channels and then look at the files a run leaves behind. The order of the members matters: the
// scoped clock takes the address of clock_, and the installation is built inside tree_, so each
// must come after what it uses.
class XtraFixture : public ::testing::Test {
 protected:
  XtraFixture() : scoped_(&clock_) {
    const SystemPaths sp = quorim::testing::SystemPathsOf(inst_);
    WriteRecord("syspaths.cfg", rec::EncodeNew(SystemPaths::Layout(), sp));
    config_.channels = 3;
    config_.inactivitySeconds = 120;
    WriteRecord("MAIN.CFG", rec::EncodeNew(MainConfig::Layout(), config_));
    WritePrompts();
    // The main directory is a setting of the whole process, so the destructor puts "." back to
    // keep the next test from looking in a deleted tree.
    SetMainDirectory(inst_.home.string());
  }
  ~XtraFixture() override { SetMainDirectory("."); }

  void WriteRecord(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(inst_.home / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Prompt n is "<n:%s>" unless given; the file's title is title.
  void WritePrompts(const std::string& name = "DEFAULT.STR", const std::string& title = "English") {
    std::vector<std::string> prompts;
    // Each prompt carries its own number, so the output shows which one was used: number 351 is
    // "<351:%s>", with room for its argument.
    for (int n = 1; n <= 500; ++n) prompts.push_back("<" + std::to_string(n) + ":%s>");
    std::string bytes;
    ASSERT_TRUE(EncodePromptFile(title, prompts, &bytes));
    std::ofstream(inst_.text / name, std::ios::binary) << bytes;
  }
  // Appends a user and returns the record number, which is also the user number: with 2 users on
  // file the new one gets 3.
  int32_t AddUser(const std::string& handle, int level, int32_t flags = 0) {
    rec::RecordFile f;
    int64_t count = 0;
    EXPECT_TRUE(OpenUserFile(inst_.data.string() + "/", f, &count));
    UserRecord u;
    u.handle = handle;
    u.city = "Springfield";
    u.state = "IL";
    u.lastCallDate = "261218";
    u.securityLevel = static_cast<int16_t>(level);
    u.accessFlags = flags;
    u.dailyTimeLimit = 60;
    u.emulation = 1;
    EXPECT_TRUE(f.Write(count + 1, u));
    return static_cast<int32_t>(count + 1);
  }
  // Puts user on channel ch in room (speed 2400).
  void PutCaller(int ch, int32_t user, int room, const std::string& language = "DEFAULT",
                 int logon_minute = 12 * 60) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenChannelStatusFile(inst_.control.string() + "/", 3, f));
    UserRecord u;
    rec::RecordFile users;
    ASSERT_TRUE(OpenUserFile(inst_.data.string() + "/", users));
    // The user must already have been added, as the handle copied into the status record comes
    // from the user file.
    ASSERT_TRUE(users.Read(user, u));
    ASSERT_TRUE(UpdateChannelStatus(f, ch, [&](ChannelStatus& r) {
      // Any speed but 0 makes TakeOverCaller treat this as a remote caller.
      r.speed = 2400;
      r.userNumber = user;
      r.userName = u.handle;
      r.room = static_cast<int16_t>(room);
      r.language = language;
      // Counted from midnight: the default 12 * 60 is noon, so with the test clock at 12:30 on the
      // same date the caller has been on for 30 minutes.
      r.logonMinute = logon_minute;
      r.logonDate = "261219";
      r.activity = "Main menu";
      r.minutesToEvent = kNoEventDue;
    }));
  }
  // Opens the file anew at each call, so a test sees what a run has written and not an older copy.
  ChannelStatus Status(int ch) {
    rec::RecordFile f;
    ChannelStatus r;
    EXPECT_TRUE(OpenChannelStatusFile(inst_.control.string() + "/", 3, f));
    EXPECT_TRUE(ReadChannelStatus(f, ch, r));
    return r;
  }
  // A missing file reads as an empty string; ControlExists tells the two apart.
  std::string Control(const std::string& name) {
    std::ifstream in(inst_.control / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  bool ControlExists(const std::string& name) { return std::filesystem::exists(inst_.control / name); }
  void WriteHome(const std::string& name, const std::string& bytes) {
    std::ofstream(inst_.home / name, std::ios::binary) << bytes;
  }
  std::string Home() const { return inst_.home.string() + "/"; }

  // A fixed time, so that time limits and logged times do not depend on when the test runs. The
  // date agrees with the logon date that PutCaller writes.
  TestClock clock_{{2026, 12, 19, 12, 30, 0, 0, 6, 352}};
  ScopedTestClock scoped_;
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  MainConfig config_;
  FakeConsole console_;
};

}  // namespace quorim::aux
