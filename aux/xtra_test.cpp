/*
 * Runs qrmxtra commands over an in-memory line and also calls the listing, kill-target and
 * teleconference code directly. A test on the board first puts accounts, callers and files in
 * place, then calls Run, and afterwards checks the text sent to the caller, the INn.QUE queue
 * files and the status records. All keys of a run are typed ahead as one stream, so their order
 * must match the order in which the prompts read them. Some tests pass their own feature function
 * to Run and work on the live session from inside it.
 */
#include "aux/xtra.h"

#include <gtest/gtest.h>

#include "aux/listings.h"
#include "aux/live_link.h"
#include "aux/telecon.h"
#include "aux/xtra_fixture.h"
#include "common/services/channel_queue.h"
#include "platform/console.h"

namespace quorim::aux {
namespace {

class XtraRun : public XtraFixture {
 protected:
  // Runs qrmxtra with cmd on a memory line; keys typed ahead from typed.
  XtraResult Run(const std::string& cmd, const std::string& typed = "",
                 std::function<void(XtraSession&, const XtraCommand&)> feature = nullptr) {
    XtraInput in;
    in.commandLine = cmd;
    in.home = Home();
    in.console = &console_;
    // RunXtra takes ownership of end a, while end b stays in pair_, so the output can still be
    // read after the run has ended. The keys are written before the line is handed over and are
    // already waiting at the first read.
    in.openLine = [this, typed](const ChannelContext&) -> std::unique_ptr<Line> {
      pair_ = MemoryLinePair::Make();
      caller_ = pair_.b.get();
      if (!typed.empty()) caller_->Write(typed);
      return std::move(pair_.a);
    };
    in.runFeature = std::move(feature);
    XtraResult r = RunXtra(in);
    // caller_ is still null if no line was ever opened; sent_ then keeps its earlier value.
    if (caller_) sent_ = caller_->TakeAllReceived();
    return r;
  }
  MemoryLinePair pair_;
  MemoryLine* caller_ = nullptr;
  std::string sent_;
};

TEST_F(XtraRun, TakesTheCallerOverWithLanguageAndTimeLeft) {
  WritePrompts("DEUTSCH.STR", "Deutsch");
  const int32_t nora = AddUser("Nora", 50);
  // On since 12:00, 60 minutes a day, now 12:30: 30 minutes left.
  PutCaller(2, nora, 0, "DEUTSCH", 12 * 60);
  bool ran = false;
  XtraResult r = Run("2 WHO", "", [&](XtraSession& s, const XtraCommand& cmd) {
    ran = true;
    EXPECT_EQ(cmd.feature, Feature::kWho);
    EXPECT_EQ(s.ctx.userNumber, nora);
    EXPECT_EQ(std::string(s.ctx.currentUser.handle), "Nora");
    EXPECT_EQ(s.ctx.emulation, 1);
    EXPECT_EQ(s.ctx.localMode, 0);
  });
  // Checked outside the feature, because the expectations inside it would pass unnoticed if it
  // were never called.
  EXPECT_TRUE(ran);
  EXPECT_TRUE(r.tookOver);
  EXPECT_EQ(r.promptTitle, "Deutsch");
  EXPECT_EQ(r.timeLeft, 30);
}

TEST_F(XtraRun, NobodyOnTheChannelEndsWithoutOutput) {
  bool ran = false;
  // No caller was put on channel 2, so there is nobody to take over; that counts as a normal end
  // with exit code 0.
  XtraResult r = Run("2 WHO", "", [&](XtraSession&, const XtraCommand&) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(r.tookOver);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(sent_, "");
}

TEST(UserList, WhoIsListed) {
  UserRecord u;
  u.handle = "Nora Batty";
  u.city = "Holmfirth";
  u.state = "YK";
  u.securityLevel = 10;
  EXPECT_TRUE(UserListed(u, "", UserListMode::kAll));
  // The search ignores case and finds text inside the handle, the city or the state: BATTY matches
  // the second word of "Nora Batty".
  EXPECT_TRUE(UserListed(u, "BATTY", UserListMode::kAll));
  EXPECT_TRUE(UserListed(u, "HOLM", UserListMode::kAll));
  EXPECT_TRUE(UserListed(u, "YK", UserListMode::kAll));
  EXPECT_FALSE(UserListed(u, "LEEDS", UserListMode::kAll));
  EXPECT_FALSE(UserListed(u, "", UserListMode::kPrivileged));
  // One access flag is enough at level 10. Without flags the limit lies between 199 and 200.
  u.accessFlags = 1;
  EXPECT_TRUE(UserListed(u, "", UserListMode::kPrivileged));
  u.accessFlags = 0;
  u.securityLevel = 199;
  EXPECT_FALSE(UserListed(u, "", UserListMode::kPrivileged));
  u.securityLevel = 200;
  EXPECT_TRUE(UserListed(u, "", UserListMode::kPrivileged));
  // Level 0 marks a deleted account, which stays hidden even in the full list.
  u.securityLevel = 0;
  EXPECT_FALSE(UserListed(u, "", UserListMode::kAll));
}

TEST(UserList, OnlyTheSysopSeesLevelLimitAndFlags) {
  UserRecord u;
  u.handle = "Nora";
  u.city = "Holmfirth";
  u.state = "YK";
  u.lastCallDate = "261218";
  u.securityLevel = 20;
  u.dailyTimeLimit = 45;
  // Bits count from A: 0, 2 and 25 give the letters ACZ.
  u.accessFlags = (1 << 0) | (1 << 2) | (1 << 25);
  const std::string caller = UserListLine(7, u, 254);
  EXPECT_NE(caller.find("   7"), std::string::npos);
  EXPECT_NE(caller.find("261218"), std::string::npos);
  EXPECT_EQ(caller.find("ACZ"), std::string::npos);
  const std::string sysop = UserListLine(7, u, 255);
  // The sysop's line is the ordinary line with more columns appended, so the common part must stay
  // identical.
  EXPECT_EQ(sysop.substr(0, caller.size()), caller);
  EXPECT_NE(sysop.find("  20   45 ACZ"), std::string::npos);
}

TEST_F(XtraRun, UserListSearchSkipsDeletedAndShowsMatches) {
  const int32_t nora = AddUser("Nora", 50);
  AddUser("Compo", 10);
  AddUser("Gone Nora", 0);
  PutCaller(1, nora, 0);
  Run("1 LISTUSERS", "SNOR\rQ");
  EXPECT_NE(sent_.find("Nora"), std::string::npos);
  EXPECT_EQ(sent_.find("Compo"), std::string::npos);
  EXPECT_EQ(sent_.find("Gone Nora"), std::string::npos);
}

TEST(SysopMenu, KillTargets) {
  // The arguments are the typed text, the highest channel and the caller's own channel. Channel 0
  // is a valid target, so refusals (empty, own, out of range) return -1 instead.
  EXPECT_EQ(KillTarget("2", 3, 1), 2);
  EXPECT_EQ(KillTarget("0", 3, 1), 0);
  EXPECT_EQ(KillTarget("", 3, 1), -1);
  EXPECT_EQ(KillTarget("1", 3, 1), -1);
  EXPECT_EQ(KillTarget("4", 3, 1), -1);
  EXPECT_EQ(KillTarget("-1", 3, 1), -1);
}

TEST_F(XtraRun, KillSendsAtAtKillOnlyForTheSysop) {
  const int32_t sysop = AddUser("Sysop", 255);
  const int32_t nora = AddUser("Nora", 50);
  PutCaller(0, sysop, 0);
  PutCaller(1, nora, 0);
  XtraResult r = Run("1 SYSOPCMD", "K2\rQ");
  EXPECT_TRUE(r.tookOver);
  EXPECT_FALSE(ControlExists("IN2.QUE"));
  EXPECT_NE(sent_.find("for the sysop only"), std::string::npos);

  // A remote sysop (the system lets sysops in remotely).
  config_.remoteSysopLevel = 1;
  // The changed level must be in MAIN.CFG before the next Run, which starts from the files on the
  // board.
  WriteRecord("MAIN.CFG", rec::EncodeNew(MainConfig::Layout(), config_));
  PutCaller(1, sysop, 0);
  // Only K2 may leave a message: K1 names the caller's own channel and the bare K names none.
  r = Run("1 SYSOPCMD", "K2\rK1\rK\rK9\rQ");
  EXPECT_EQ(Control("IN2.QUE"), "@@KILL\r\n");
  EXPECT_FALSE(ControlExists("IN1.QUE"));
  EXPECT_NE(sent_.find("KILL command sent to channel 2"), std::string::npos);
}

class NetLists : public XtraRun {
 protected:
  void SetUp() override {
    PutCaller(1, AddUser("Nora", 50), 0);
    // Three networks; only 2 and 3 have their configuration file.
    Data("NET.2", "systemid=200\r\n");
    Data("NET.3", "systemid=300\r\n");
    Data("NETLIST.1", "first net\r\n");
    Data("NETLIST.2", "alpha line\r\nbeta line\r\n");
    // BETA is in capitals here and small in NETLIST.2, so one search shows that case does not
    // matter.
    Data("NETLIST.3", "gamma BETA\r\n");
  }
  void Data(const std::string& name, const std::string& bytes) {
    std::ofstream(inst_.data / name, std::ios::binary) << bytes;
  }
  std::string Lists(const std::string& typed) {
    Run("1 LISTNET", typed, [](XtraSession& s, const XtraCommand&) {
      s.ctx.networkCount = 3;
      // Entry 0 is a blank filler, so that the index equals the network number, 1 to 3.
      s.ctx.networkNames = {"", "OneNet", "TwoNet", "ThreeNet"};
      s.ctx.networkTypes = {0, 1, 1, 1};
      s.ctx.networkLetters = "---";
      RunNetworkLists(s);
    });
    return RemoveAnsiSequences(sent_);
  }
};

TEST_F(NetLists, ANumberCountsOnlyConfiguredNetworks) {
  // The configured networks are 2 and 3, so a typed 2 means the second of these, network 3, with
  // the gamma line.
  const std::string second = Lists("2Q");
  EXPECT_NE(second.find("gamma BETA"), std::string::npos);
  EXPECT_EQ(second.find("alpha line"), std::string::npos);
  // Past the configured ones: network 1.
  const std::string third = Lists("3Q");
  EXPECT_NE(third.find("first net"), std::string::npos);
}

TEST_F(NetLists, SearchShowsMatchingLinesOfConfiguredNetworks) {
  const std::string found = Lists("Sbeta\rQ");
  EXPECT_NE(found.find("beta line"), std::string::npos);
  EXPECT_NE(found.find("gamma BETA"), std::string::npos);
  // This line is in the same file as "beta line", so the search must pick single lines and not
  // whole lists.
  EXPECT_EQ(found.find("alpha line"), std::string::npos);
  EXPECT_EQ(found.find("first net"), std::string::npos);
}

// Nora runs the program on channel 1. Compo on channel 2 is already in room 1, where she enters,
// and Clegg on channel 3 is in room 2, so their queues show what stays in a room and what crosses
// over.
class Telecon : public XtraRun {
 protected:
  void SetUp() override {
    nora_ = AddUser("Nora", 50);
    compo_ = AddUser("Compo", 50);
    clegg_ = AddUser("Clegg", 50);
    PutCaller(1, nora_, 0);
    PutCaller(2, compo_, 1);
    PutCaller(3, clegg_, 2);
  }
  void InRoom(const std::function<void(Teleconference&)>& f, const std::string& typed = "") {
    Run("1 TELECON", typed, [&](XtraSession& s, const XtraCommand&) {
      Teleconference t(s);
      // Entering announces Nora to the room, so Compo's queue holds that line at index 0 and
      // whatever f causes starts at index 1.
      t.EnterRoom(true);
      f(t);
    });
  }
  static ChannelMessages Queue(const std::string& bytes) { return ParseChannelQueue(bytes); }
  int32_t nora_ = 0, compo_ = 0, clegg_ = 0;
};

TEST_F(Telecon, LinesReachOnlyTheRoom) {
  InRoom([&](Teleconference& t) {
    EXPECT_EQ(Status(1).room, 1);
    t.SendTyped("hello all");
  });
  auto q2 = Queue(Control("IN2.QUE")).lines;
  ASSERT_EQ(q2.size(), 2u);
  // The literals are split after \x03 because a hex escape takes in all hex digits that follow:
  // "\x032" would be a single character.
  EXPECT_EQ(q2[0], "\x03" "2Nora\x03" "6 just entered teleconference room 1 ");
  EXPECT_EQ(q2[1], "\x03" "5Nora\x03" "2:\x03" "1 hello all");
  EXPECT_FALSE(ControlExists("IN3.QUE"));
  EXPECT_FALSE(ControlExists("IN1.QUE"));
}

TEST_F(Telecon, RoomChangeWhoAndLeave) {
  WriteHome("ROOM2.CFG", "Back Room,0\r\n");
  InRoom([&](Teleconference& t) {
    // Command returns true while the caller stays in the teleconference and false once it is to
    // end, as with Q below.
    ASSERT_TRUE(t.Command('R'));  // typed ahead below: "2\r"
    EXPECT_EQ(t.room(), 2);
    EXPECT_EQ(t.roomConfig().name, "Back Room");
    EXPECT_EQ(Status(1).room, 2);
    EXPECT_FALSE(t.Command('Q'));
  }, "2\r");
  auto q2 = Queue(Control("IN2.QUE")).lines;
  ASSERT_EQ(q2.size(), 2u);
  EXPECT_EQ(q2[1], "\x03" "2Nora\x03" "6 just moved to a different room.");
  auto q3 = Queue(Control("IN3.QUE")).lines;
  // Clegg's room hears the arrival and then the departure; the old room hears only of the move.
  ASSERT_EQ(q3.size(), 2u);
  EXPECT_EQ(q3[0], "\x03" "2Nora\x03" "6 just entered teleconference room 2 Back Room");
  EXPECT_EQ(q3[1], "\x03" "2Nora\x03" "6 just left the teleconference.");
  EXPECT_EQ(Status(1).room, 0);
}

TEST_F(Telecon, FilteredWordNeverLeaves) {
  InRoom([&](Teleconference& t) {
    EXPECT_EQ(t.optionsMask & 1, 0);
    t.SendTyped("what a shitty day");
  });
  EXPECT_EQ(Control("IN2.QUE").find("shit"), std::string::npos);
  EXPECT_NE(sent_.find("<466:"), std::string::npos);
  // The caller sees the marked line (colours as ANSI on the line).
  EXPECT_NE(RemoveAnsiSequences(sent_).find("what a shitty day"), std::string::npos);
}

TEST_F(Telecon, ActionsGoToTheRoomAndTheLineDoesNot) {
  // The first word is what the caller types, the rest is the text: %u becomes the sender and %s
  // the person named. "hug compo" gives "Nora hugs Compo.", with the name spelled as in the
  // account.
  WriteHome("action.cfg", "HUG %u hugs %s.\r\nWAVE %u waves.\r\n");
  InRoom([&](Teleconference& t) { t.SendTyped("hug compo"); });
  auto q2 = Queue(Control("IN2.QUE")).lines;
  ASSERT_EQ(q2.size(), 2u);
  EXPECT_EQ(q2[1], "\x03UNora hugs Compo.");
  EXPECT_NE(sent_.find("Nora hugs Compo."), std::string::npos);
}

TEST_F(Telecon, PrivateLineBroadcastAndPage) {
  InRoom([&](Teleconference& t) {
    // The three commands share one stream of keys: S takes the text and then the channel, B only a
    // text, P only a channel.
    t.Command('S');  // "secret\r3\r"
    t.Command('B');  // "to all\r"
    t.Command('P');  // "2\r"
  }, "secret\r3\rto all\r2\r");
  auto q3 = Queue(Control("IN3.QUE")).lines;
  // Clegg is in another room and so gets no entry line, but private lines and broadcasts cross
  // rooms.
  ASSERT_EQ(q3.size(), 2u);
  EXPECT_EQ(q3[0], "\x03" "6*** From: \x03" "3Nora\x03" "2: \x03" "1secret");
  EXPECT_EQ(q3[1], "\x03" "6*** From: \x03" "3Nora\x03" "2: \x03" "1to all");
  // The sender's own channel gets the broadcast too (shown at its next prompt).
  EXPECT_NE(RemoveAnsiSequences(sent_).find("Nora: to all"), std::string::npos);
  auto q2 = Queue(Control("IN2.QUE")).lines;
  ASSERT_EQ(q2.size(), 3u);
  EXPECT_EQ(q2[2], "\x03" "6*** \x03" "2Nora \x03" "1is paging you to the teleconference.");
  // No caller was put on channel 0, yet the broadcast is queued there too.
  EXPECT_EQ(Queue(Control("IN0.QUE")).lines.size(), 1u);
}

TEST_F(Telecon, ModeratorRoleIsGivenUpOnLeaveAndOnCarrierLoss) {
  // A separate object on the same data directory, so Get shows what the session has stored there.
  RoomModerators mods(inst_.data.string() + "/");
  InRoom([&](Teleconference& t) {
    t.Command('M');
    EXPECT_EQ(mods.Get(1), nora_);
    t.Command('U');
    EXPECT_EQ(mods.Get(1), 0);
    t.Command('M');
    EXPECT_EQ(mods.Get(1), nora_);
    // The call drops: the clean-up of leaving still runs.
    t.Leave(false);
  });
  EXPECT_EQ(mods.Get(1), 0);
  EXPECT_EQ(Status(1).room, 0);
  // Nora's level is 50, below the 99 given here, so M must leave the room without a moderator.
  WriteHome("ROOM1.CFG", "Owned,99\r\n");
  InRoom([&](Teleconference& t) {
    t.Command('M');
    EXPECT_EQ(mods.Get(1), 0);
  });
  EXPECT_NE(sent_.find("<421:"), std::string::npos);
}

TEST_F(Telecon, HideKeepsTheRoomWordAtMinusOne) {
  // H ends the teleconference as Q does, but leaves -1 in the status record where Q leaves 0.
  InRoom([&](Teleconference& t) { EXPECT_FALSE(t.Command('H')); });
  EXPECT_EQ(Status(1).room, -1);
}

TEST_F(Telecon, LiveLinkInAndOut) {
  std::string connects(32, '\0');
  // Records are 16 bytes long, so this is byte 8 of the second one.
  connects[16 + 8] = 1;  // record 2 up: link 1
  std::ofstream(inst_.control / "CONNECTS.DAT", std::ios::binary) << connects;
  LiveLinkPacket in1;
  in1.room = 1;
  in1.senderName = "FARAWAY";
  in1.text = "hello from afar";
  LiveLinkPacket in2 = in1;
  in2.room = 5;
  in2.text = "other room";
  // Both packets wait in the file of link 1; the one for room 5 must not be shown, as Nora is in
  // room 1.
  std::ofstream(inst_.control / "TELECON.1", std::ios::binary)
      << EncodeLiveLinkPacket(in1) << EncodeLiveLinkPacket(in2);
  InRoom([&](Teleconference& t) {
    t.Poll();
    EXPECT_EQ(t.link(), 1);
    t.SendTyped("hi there");
  });
  EXPECT_NE(sent_.find("TLIVE Connection Detected"), std::string::npos);
  EXPECT_NE(RemoveAnsiSequences(sent_).find("FARAWAY!hello from afar"), std::string::npos);
  EXPECT_EQ(sent_.find("other room"), std::string::npos);
  auto out = DecodeLiveLinkPackets(Control("TLV1.1"));
  // Just the typed line goes out over the link; the entry announcement does not.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].room, 1);
  EXPECT_EQ(out[0].channel, 1);
  EXPECT_EQ(out[0].handle, "Nora");
  EXPECT_EQ(out[0].text, "\x03" "5Nora\x03" "2:\x03" "1 hi there");
}

TEST_F(Telecon, TypedLinesThroughTheMainLoop) {
  // No feature is passed, so the program's own loop reads the keys. /Q works without a return
  // after it.
  Run("1 TELECON", "hello\r/Q");
  auto q2 = Queue(Control("IN2.QUE")).lines;
  ASSERT_EQ(q2.size(), 3u);
  EXPECT_EQ(q2[1], "\x03" "5Nora\x03" "2:\x03" "1 hello");
  EXPECT_EQ(q2[2], "\x03" "2Nora\x03" "6 just left the teleconference.");
  EXPECT_EQ(Status(1).room, 0);
}

TEST_F(Telecon, IdleCallerHearsTheBellAndIsHungUp) {
  // Inactivity 120 s: a bell at 60 s, the hang-up at 120 s (test clock).
  const int64_t start = clock_.MonotonicMs();
  Run("1 TELECON", "");
  EXPECT_NE(sent_.find('\a'), std::string::npos);
  EXPECT_GE(clock_.MonotonicMs() - start, 120000);
  // The five seconds above the limit leave room for the steps in which the loop notices the time.
  EXPECT_LT(clock_.MonotonicMs() - start, 125000);
  EXPECT_EQ(Status(1).room, 0);
}

}  // namespace
}  // namespace quorim::aux
