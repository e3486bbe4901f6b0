/*
 * Feeds the argument parser a table of accepted and refused command lines, then runs the built tme
 * program in a temporary installation and checks its exit code, its log line and that the queued
 * mail keeps its bytes.
 */
#include "tools/standins/standin.h"

#include <gtest/gtest.h>

#include "common/records/installation_fixture.h"
#include "platform/process.h"
#include "platform/record.h"

namespace quorim::standins {
namespace {

TEST(TmeArguments, TheNodesCommandLinesAreTakenOthersRefused) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int channel;
    const char* mode;
  };
  const Case cases[] = {
      {{"1", "/TOSS"}, true, 1, "TOSS"},
      {{"12", "/poll"}, true, 12, "POLL"},
      {{"0", "/Force"}, true, 0, "FORCE"},
      {{"1024", "/TOSS"}, true, 1024, "TOSS"},
      {{"1025", "/TOSS"}, false, 0, ""},
      {{"-1", "/TOSS"}, false, 0, ""},
      {{"1", "/PURGE"}, false, 0, ""},
      {{"1"}, false, 0, ""},
      {{"1", "/TOSS", "x"}, false, 0, ""},
      {{"99999999999", "/TOSS"}, false, 0, ""},
  };
  for (const Case& c : cases) {
    TmeRequest r;
    const std::string why = ParseTmeArguments(c.args, r);
    EXPECT_EQ(why.empty(), c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << why;
    // The parser fills the request only after its checks pass, so the refused rows carry just
    // placeholder values here.
    if (c.ok) {
      EXPECT_EQ(r.channel, c.channel);
      EXPECT_EQ(r.mode, c.mode);
    }
  }
}

TEST(TmeStandIn, LogsWhatWasAskedAndLeavesTheQueuedMailAlone) {
  quorim::testing::TempTree tree;
  quorim::testing::TestInstallation inst(tree);
  const std::vector<uint8_t> sp =
      rec::EncodeNew(SystemPaths::Layout(), quorim::testing::SystemPathsOf(inst));
  tree.Write((inst.home / "syspaths.cfg").string(), std::string(sp.begin(), sp.end()));
  const std::string queued = "a queued message";
  tree.Write((inst.data / "SPOOL.NET").string(), queued);
  ProcessOptions opt;
  // tme looks for syspaths.cfg in its working directory; started where there is none, it would log
  // nothing and still return 0.
  opt.cwd = inst.home.string();
  opt.log_path = tree.Path("out.txt").string();
  EXPECT_EQ(RunProgram({std::string(QUORIM_BIN_DIR) + "/tme", "1", "/TOSS"}, opt), 0);
  EXPECT_EQ(tree.Read((inst.data / "SPOOL.NET").string()), queued);
  EXPECT_NE(tree.Read((inst.data / "bbs.log").string()).find("CH 1 TME /TOSS"), std::string::npos);
  // A refused switch makes tme print its usage and return 2 before it logs.
  EXPECT_EQ(RunProgram({std::string(QUORIM_BIN_DIR) + "/tme", "1", "/PURGE"}, opt), 2);
}

}  // namespace
}  // namespace quorim::standins
