/*
 * Runs the parser over a table whose rows give a text and the value expected in every result
 * field, so each row also checks that an absent switch keeps its default.
 */
#include "node/node_command_line.h"

#include <gtest/gtest.h>

namespace quorim::node {
namespace {

struct Case {
  const char* text;
  int channel;
  bool ac;
  int32_t speed;
  bool hang;
  bool fl;
  const char* script;
};

TEST(NodeCommandLine, Table) {
  // 1024 and 1025 stand on either side of the channel limit. In the row with blanks after the
  // star, trimming leaves nothing and START stays.
  const Case cases[] = {
      {"", 0, false, 0, false, false, "START"},
      {"3 /AC /B14400", 3, true, 14400, false, false, "START"},
      {"3 /ac /b14400 /h", 3, true, 14400, true, false, "START"},
      {"2 /AC /B115200", 2, true, 115200, false, false, "START"},  // read whole
      {"1025", 0, false, 0, false, false, "START"},
      {"-4", 0, false, 0, false, false, "START"},
      {"1024 /FL", 1024, false, 0, false, true, "START"},
      {"5 *games", 5, false, 0, false, false, "GAMES"},
      {"5 /AC *  ", 5, true, 0, false, false, "START"},
      {"/AC", 0, true, 0, false, false, "START"},
      {"4 /B", 4, false, 0, false, false, "START"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its text, since all rows share these checks.
    SCOPED_TRACE(c.text);
    NodeCommandLine got = ParseNodeCommandLine(c.text);
    EXPECT_EQ(got.channel, c.channel);
    EXPECT_EQ(got.alreadyConnected, c.ac);
    EXPECT_EQ(got.connectSpeed, c.speed);
    EXPECT_EQ(got.hangUpAfter, c.hang);
    EXPECT_EQ(got.fastLocalLogin, c.fl);
    EXPECT_EQ(got.startScript, c.script);
  }
}

}  // namespace
}  // namespace quorim::node
