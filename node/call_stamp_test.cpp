/*
 * Checks the stamp file's format and the decision whether a session may be taken up again. One
 * test sends a stamp through write and read, then feeds the parser bytes it must refuse. The other
 * runs a table of user, speed, carrier, stamp and line id through SameCallOnLine over an in-memory
 * line pair.
 */
#include "node/call_stamp.h"

#include <gtest/gtest.h>

#include "platform/memory_line.h"
#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

TEST(CallStamp, WrittenAndReadBack) {
  quorim::testing::TempTree t;
  const std::string path = CallStampPath(t.root().string() + "/", 3);
  EXPECT_EQ(path.substr(path.size() - 9), "/CALL3.ID");
  // Nothing has been written yet, so a missing file has to read as no stamp.
  EXPECT_FALSE(ReadCallStamp(path));
  // The empty id is a real value: its blank first line must survive the trip without shifting the
  // fields after it. 1439 is 23:59, the highest minute accepted.
  for (const std::string id : {"0123456789abcdef", ""}) {
    ASSERT_TRUE(WriteCallStamp(path, {id, 12, "Ann Other", 1439}));
    const auto s = ReadCallStamp(path);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->callId, id);
    EXPECT_EQ(s->userNumber, 12);
    EXPECT_EQ(s->handle, "Ann Other");
    EXPECT_EQ(s->lastSeenMinute, 1439);
  }
  EXPECT_TRUE(ParseCallStamp("x\r\n1\r\nZed\r\n0\r\n"));
  // In order: no bytes, no minute line, user 0, minute 1440 (one past the last), a negative user,
  // a blank after the minute, and a user number too big for int32_t.
  for (const char* bad : {"", "x\n1\nZed\n", "x\n0\nZed\n5\n", "x\n1\nZed\n1440\n", "x\n-1\nZed\n5\n",
                          "x\n1\nZed\n5 \n", "x\n99999999999\nZed\n5\n"}) {
    EXPECT_FALSE(ParseCallStamp(bad)) << bad;
  }
}

TEST(CallStamp, TheSessionIsTakenUpOnlyOnItsOwnCall) {
  struct Case {
    const char* what;
    int32_t user;
    int32_t speed;
    bool carrier;
    std::optional<CallStamp> stamp;
    std::string lineId;
    bool same;
  };
  const CallStamp stamp{"call-1", 5, "Zed", 600};
  const CallStamp otherUser{"call-1", 6, "Amy", 600};
  const CallStamp unnamed{"", 5, "Zed", 600};
  // A missing or foreign stamp counts as an empty id. Against a line called "call-1" that differs
  // and refuses; against a line with an empty id it matches and resumes.
  const Case cases[] = {
      {"nobody on", 0, 2400, true, stamp, "call-1", false},
      {"a local session", 5, 0, false, std::nullopt, "", true},
      {"the same call", 5, 2400, true, stamp, "call-1", true},
      {"a new call", 5, 2400, true, stamp, "call-2", false},
      {"the call is gone", 5, 2400, false, stamp, "call-1", false},
      {"no stamp on a line that names calls", 5, 2400, true, std::nullopt, "call-1", false},
      {"another user's stamp", 5, 2400, true, otherUser, "call-1", false},
      {"a line that names no calls, carrier up", 5, 2400, true, unnamed, "", true},
      {"a line that names no calls, no stamp", 5, 2400, true, std::nullopt, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryLinePair p = MemoryLinePair::Make();
    ChannelStatus status;
    status.userNumber = c.user;
    status.speed = c.speed;
    // The node's end, wrapped so it names a call.
    struct Named : Line {
      Line* l;
      std::string id;
      int Read(uint8_t* b, size_t n, int64_t t) override { return l->Read(b, n, t); }
      bool Write(const uint8_t* b, size_t n) override { return l->Write(b, n); }
      int InputWaiting() override { return 0; }
      int OutputWaiting() override { return 0; }
      bool Carrier() override { return l->Carrier(); }
      void SetDtr(bool) override {}
      void PurgeInput() override {}
      void Drain() override {}
      bool SetBaudRate(int) override { return true; }
      int HandoverFd() const override { return -1; }
      std::string Name() const override { return "named"; }
      std::string CallId() override { return Carrier() ? id : std::string(); }
    } line;
    line.l = p.a.get();
    line.id = c.lineId;
    // Closing the far end drops carrier on the node's end, which also empties CallId().
    if (!c.carrier) p.b->Close();
    EXPECT_EQ(SameCallOnLine(status, c.stamp, &line), c.same);
  }
  ChannelStatus remote;
  remote.userNumber = 5;
  remote.speed = 2400;
  EXPECT_FALSE(SameCallOnLine(remote, stamp, nullptr));
}

}  // namespace
}  // namespace quorim::node
