// Test-only: a caller on a memory line (the test holds the caller's end),
// the sysop's fake console, no text files, the test clock at noon, and the
// output and key input of the session built on them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/terminal/caller_output.h"
#include "common/context/channel_context.h"
#include "common/terminal/key_input.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory_line.h"

namespace quorim {

class NoTextFiles : public TextFiles {
 public:
  int64_t Size(const std::string&) override { return 0; }
  std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
};

class CallerFixture : public ::testing::Test {
 protected:
  CallerFixture()
      : clock_({2026, 12, 19, 12, 0, 0, 0, 6, 352}), scoped_(&clock_),
        pair_(MemoryLinePair::Make()) {
    line_ = pair_.a.get();
    ctx_.serialHandle = std::move(pair_.a);
    ctx_.logonMinute = 12 * 60;
    ctx_.minutesAllowed = 60;
    out_ = std::make_unique<CallerOutput>(ctx_, &console_, files_);
    keys_ = std::make_unique<KeyInput>(&console_, *out_);
  }
  std::string Sent() { return pair_.b->TakeAllReceived(); }
  MemoryLine* line() { return line_; }

  TestClock clock_;
  ScopedTestClock scoped_;
  MemoryLinePair pair_;
  FakeConsole console_;
  NoTextFiles files_;
  ChannelContext ctx_;
  MemoryLine* line_ = nullptr;
  std::unique_ptr<CallerOutput> out_;
  std::unique_ptr<KeyInput> keys_;
};

}  // namespace quorim
