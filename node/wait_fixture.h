// Test-only: a waiting node's duties on channel 1 of a test installation
// (AccountFixture's session), with the wait's actions recorded: how often
// the modem went off hook, the activity texts, and (when recordRuns_) the
// commands instead of running them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "node/account_settings_fixture.h"
#include "node/command_files.h"
#include "platform/process.h"

namespace quorim::node {

class WaitFixture : public AccountFixture {
 protected:
  WaitFixture() {
    ctx_.localMode = 0;
    actions_.offHook = [this] { ++offHooks_; };
    actions_.activity = [this](const std::string& t) { activities_.push_back(t); };
    actions_.console = &console_;
    actions_.run = [this](CallerSession& s, const std::string& command, bool withLine) {
      runs_.push_back(command + (withLine ? " [line]" : ""));
      if (recordRuns_) return 0;
      return RunWaitCommand(s, command, withLine);
    };
    std::filesystem::create_directories(tree_.Path("bin"));
    SetBinDirectory(tree_.Path("bin").string());
  }
  ~WaitFixture() override { SetBinDirectory(""); }

  // A file of the main directory written as the system writes it (0644).
  void WriteMain(const std::string& name, const std::string& bytes) {
    tree_.Write((inst_.home / name).string(), bytes);
    chmod((inst_.home / name).c_str(), 0644);
  }
  std::string Main(const std::string& name) const { return tree_.Read((inst_.home / name).string()); }
  bool MainExists(const std::string& name) const { return tree_.Exists((inst_.home / name).string()); }
  bool Logged(const std::string& part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  int LoggedCount(const std::string& part) const {
    int n = 0;
    for (const auto& l : log_) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  void SetTime(int hour, int minute, int day = 19) { clock_.SetLocal({2026, 12, day, hour, minute, 0}); }

  WaitActions actions_;
  int offHooks_ = 0;
  std::vector<std::string> activities_;
  std::vector<std::string> runs_;
  bool recordRuns_ = false;
};

}  // namespace quorim::node
