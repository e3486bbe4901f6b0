/*
 * Checks the splitting of a gateway line on plain strings, then the loader on real files,
 * including its two error codes.
 */
#include "common/records/gateway.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/records/config_test_dir.h"

namespace quorim {
namespace {

class GatewayTest : public testfix::TempDirTest {};

TEST_F(GatewayTest, FirstLineGivesAddressAndCarrier) {
  struct Case {
    const char* line;
    bool ok;
    const char* address;
    int network;
  } cases[] = {
      {"1:234/56*4", true, "1:234/56", 4},
      {" uunet.example.com * 3 ", true, "uunet.example.com", 3},
      {"a*b*7", true, "a*b", 7},
      {"1234*", true, "1234", 0},
      {"*4", false, "", 0},
      {"no star", false, "", 0},
  };
  for (const Case& c : cases) {
    GatewayEntry e;
    EXPECT_EQ(ParseGatewayEntry(c.line, e), c.ok) << c.line;
    // The fields are compared only after a success, since a refused line leaves the entry
    // untouched.
    if (c.ok) {
      EXPECT_EQ(e.address, c.address);
      EXPECT_EQ(e.network, c.network);
    }
  }
}

TEST_F(GatewayTest, LoaderReadsOnlyTheFirstLine) {
  Write("GATEWAY.9", "1:1/1*4\r\nmore lines\r\n");
  GatewayEntry e;
  ASSERT_TRUE(LoadGatewayEntry(d_, 9, e));
  EXPECT_EQ(e.address, "1:1/1");
  EXPECT_EQ(e.network, 4);
  EXPECT_EQ(LoadGatewayEntry(d_, 8, e).error, ENOENT);
  // The valid entry stands on the second line. The empty first line must fail the load, not be
  // skipped.
  Write("GATEWAY.7", "\n1:1/1*4\n");
  EXPECT_EQ(LoadGatewayEntry(d_, 7, e).error, EBADMSG);
}

}  // namespace
}  // namespace quorim
