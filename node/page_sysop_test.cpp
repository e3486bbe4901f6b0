/*
 * Runs PageSysop against a real PAGER.FLG and compares the text sent to the caller and the number
 * of beeps, with short prompts set so that the sysop's name shows in the result.
 */
#include "node/page_sysop.h"

#include <gtest/gtest.h>

#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class PageSysopTest : public AccountFixture {
 protected:
  void SetUp() override {
    ctx_.mainConfig.sysopName = "Sid Sysop";
    ctx_.emulation = 0;  // plain text: no colour bytes in what is seen
    SetPrompt(297, "Paging %s");
    SetPrompt(298, "Sorry, %s is away");
  }
};

TEST_F(PageSysopTest, PagedOnlyWhileThePagerFlagHoldsSomething) {
  struct Case {
    const char* flag;  // nullptr: no PAGER.FLG
    const char* seen;
    int beeps;
  };
  const Case cases[] = {
      {"On\r\n", "Paging Sid Sysop.....", 5},
      {"", "Sorry, Sid Sysop is away", 0},
      {nullptr, "Sorry, Sid Sysop is away", 0},
  };
  for (const Case& c : cases) {
    const std::string flag = (inst_.home / "PAGER.FLG").string();
    // Clears the row before's file, so the nullptr row really runs without one and an empty file
    // stays a separate case.
    std::filesystem::remove(flag);
    if (c.flag) tree_.Write(flag, c.flag);
    int beeps = 0;
    PageSysop(session(), [&beeps] { ++beeps; });
    EXPECT_NE(Sent().find(c.seen), std::string::npos) << (c.flag ? c.flag : "none");
    EXPECT_EQ(beeps, c.beeps);
  }
}

}  // namespace
}  // namespace quorim::node
