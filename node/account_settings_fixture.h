// Test-only: a caller of the account procedures on a memory line (the
// test holds the caller's end and types ahead), an installation in a
// temporary tree, prompts "<n>" so the test sees which were shown, the
// test clock at noon, the real shared locks and a cheap password store.
// Keys that run out end the call: the inactivity time-out hangs up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/terminal/caller_output.h"
#include "common/context/channel_context.h"
#include "common/terminal/key_input.h"
#include "common/services/locks.h"
#include "common/records/password_store.h"
#include "common/terminal/prompt_file.h"
#include "common/records/user_index.h"
#include "node/caller_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory_line.h"
#include "testing/temp_tree.h"

namespace quorim::node {

class AccountFixture : public ::testing::Test {
 protected:
  AccountFixture() : scoped_(&clock_), pair_(MemoryLinePair::Make()) {
    ctx_.mainDir = inst_.home.string() + "/";
    ctx_.dataDir = inst_.data.string() + "/";
    ctx_.textDir = inst_.text.string() + "/";
    ctx_.controlDir = inst_.control.string() + "/";
    ctx_.databaseDir = inst_.database.string();
    ctx_.channel = 1;
    ctx_.emulation = 1;
    ctx_.logonMinute = 12 * 60;
    ctx_.minutesAllowed = 60;
    ctx_.mainConfig.inactivitySeconds = 90;
    ctx_.serialHandle = std::move(pair_.a);
    out_ = std::make_unique<CallerOutput>(ctx_, &console_);
    keys_ = std::make_unique<KeyInput>(&console_, *out_);
    locks_ = std::make_unique<SharedLocks>(ctx_.controlDir, 1);
    store_ = std::make_unique<PasswordStore>(ctx_.dataDir, PasswordHashCost::Minimum());
    session_ = std::make_unique<CallerSession>(ctx_, *out_, *keys_, *locks_, *store_);
    session_->log = [this](std::string_view t) { log_.emplace_back(t); };
    for (int n = 1; n <= 500; ++n) prompts_.push_back("<" + std::to_string(n) + ">");
    LoadPrompts();
  }

  // Prompt n becomes text ("%s" shows its argument).
  void SetPrompt(int n, const std::string& text) {
    prompts_.at(static_cast<size_t>(n - 1)) = text;
    LoadPrompts();
  }
  void LoadPrompts() {
    std::string bytes;
    ASSERT_TRUE(EncodePromptFile("English", prompts_, &bytes));
    ASSERT_TRUE(out_->prompts().Load(bytes));
  }

  // Keys the caller types, all at once ahead of the questions.
  void Type(const std::string& keys) { pair_.b->Write(keys); }
  // What the caller saw since the last call.
  std::string Sent() { return pair_.b->TakeAllReceived(); }
  CallerSession& session() { return *session_; }

  // Appends users (handle, level) to USERFILE.DAT and their entries to the
  // index (level 0: the deleted marker).
  void AddUsers(std::initializer_list<std::pair<const char*, int16_t>> users) {
    rec::RecordFile f, idx;
    ASSERT_TRUE(OpenUserFile(ctx_.dataDir, f));
    ASSERT_TRUE(OpenUserIndex(ctx_.dataDir, idx));
    for (auto [handle, level] : users) {
      UserRecord u;
      u.handle = handle;
      u.realName = std::string("Real ") + handle;
      u.securityLevel = level;
      const int64_t n = f.Append(u);
      ASSERT_GT(n, 0);
      UserIndexEntry e;
      e.realName = u.realName;
      e.handle = level == 0 ? kDeletedHandle : handle;
      e.userNumber = static_cast<int16_t>(n);
      ASSERT_TRUE(idx.Write(n, e));
    }
  }
  // Logs user n on with record as it is in the file.
  void LogOn(int32_t n) {
    ctx_.userNumber = n;
    ASSERT_TRUE(ReadUserRecord(*session_, n, ctx_.currentUser));
  }
  UserRecord Record(int32_t n) {
    UserRecord u;
    EXPECT_TRUE(ReadUserRecord(*session_, n, u));
    return u;
  }

  TestClock clock_;
  ScopedTestClock scoped_;
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  MemoryLinePair pair_;
  FakeConsole console_;
  ChannelContext ctx_;
  std::unique_ptr<CallerOutput> out_;
  std::unique_ptr<KeyInput> keys_;
  std::unique_ptr<SharedLocks> locks_;
  std::unique_ptr<PasswordStore> store_;
  std::unique_ptr<CallerSession> session_;
  std::vector<std::string> log_;
  std::vector<std::string> prompts_;
};

}  // namespace quorim::node
