// The node's script session end to end on a memory line: the login, then
// the start script through the node's own seams, with a "!" prompt line
// running a second script inside it (the board has no function blocks, so
// the call then ends).
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <utility>

#include "common/accounts/user_accounts.h"
#include "common/records/password_store.h"
#include "node/node.h"
#include "node/node_fixture.h"
#include "node/scripted_caller.h"
#include "node/session_controller.h"

namespace quorim::node {
namespace {

class ScriptSessionTest : public NodeFixture {
 protected:
  void SetUp() override {
    std::vector<std::string> prompts;
    for (int n = 1; n <= 500; ++n) prompts.push_back("<" + std::to_string(n) + ">");
    prompts[18] = "!SUB";  // prompt 19, the more-prompt, runs a script
    WritePrompts("DEFAULT.STR", prompts);
    AddUser("Zed", 10, "RIGHT");
  }
  void Script(const std::string& name, const std::string& text) {
    std::ofstream(inst_.script / (name + ".T"), std::ios::binary) << text;
  }
};

TEST_F(ScriptSessionTest, TheStartScriptRunsAfterTheLoginWithPromptScriptsInside) {
  Script("START", "PRINT \"in start\"\nRS A1,\"Colour? \"\nPAUSE\nPRINT \"got \",A1,\" \",B1\n");
  Script("SUB", "LET B1 = \"from sub\"\nPRINT \"sub ran\"\n");
  auto p = Process();
  ASSERT_TRUE(StartNode(Input("1 /AC /B14400"), *p));
  ScriptedCaller caller(caller_, {{"<2>", "zed\r"}, {"<3>", "right\r"}, {"Colour? ", "blue\r"},
                           {"sub ran", "x"}});
  SessionController c(*p, NodeSessionSeams(*p));
  EXPECT_EQ(c.Run(), 0);
  EXPECT_TRUE(caller.done()) << caller.all();
  EXPECT_NE(caller.all().find("got blue from sub"), std::string::npos) << caller.all();
  const std::string log = Data("bbs.log");
  const size_t login = log.find("CH 1 Login: 1 Zed\r\n");
  ASSERT_NE(login, std::string::npos) << log;
  EXPECT_NE(log.find("CH 1 A START 1\r\nCH 1 U START 41\r\nCH 1 A SUB 1\r\nCH 1 D SUB 1\r\n"
                     "CH 1 R START 41\r\nCH 1 D START 41\r\n", login),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace quorim::node
