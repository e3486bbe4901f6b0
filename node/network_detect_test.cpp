/*
 * Drives the network detection with scripted caller bytes and checks the outcome, the program
 * started, the activity, the log and the bytes sent back. The first group types into a line pair
 * on a test clock and runs the real chain command against shell scripts that record their
 * arguments. The last two tests start a whole node and call its detectNetwork seam, so the status
 * record, the log file and the account store take part. Bytes are queued before the detection
 * starts, so its opening text must not consume them.
 */
#include "node/network_detect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/base/text_util.h"
#include "common/accounts/user_accounts.h"
#include "common/terminal/twc_packet.h"
#include "node/account_settings_fixture.h"
#include "node/channel_marks.h"
#include "node/node.h"
#include "node/node_fixture.h"
#include "platform/process.h"

namespace quorim::node {
namespace {

// This is compared as a prefix, since with detectFidoCallers a new line and the EMSI request
// follow the two wake-up bytes.
const std::string kWakeUp =
    "\r\nNetwork Detection Phase\r\nPress [Esc] Twice or wait for BBS.\r\n\xF8\xF8";
const std::string kRequest = "**EMSI_REQA77E\r";

size_t Count(const std::string& in, const std::string& part) {
  size_t n = 0;
  for (size_t at = in.find(part); at != std::string::npos; at = in.find(part, at + 1)) ++n;
  return n;
}

class NetworkDetectTest : public AccountFixture {
 protected:
  void SetUp() override {
    ctx_.channel = 3;
    ctx_.localMode = 0;
    // The index is the network number: the FidoNet handshakes look up slot 4. The count of 2 below
    // limits just the number sent after byte 201, so network 4 still gets its name while 201
    // followed by 3 is refused.
    ctx_.networkNames = {"", "TaveloNET", "LocalNet", "", "FidoNet"};
    ctx_.networkCount = 2;
    // Stand-ins for the network programs: each notes how it was started.
    for (const char* name : {"tfido", "tnet", "tlv", "tdm"}) {
      // Each script appends its name and arguments to ran.out, so a program started twice would
      // leave two lines and fail the comparison.
      tree_.WriteExecutable(std::string("bin/") + name,
                            std::string("#!/bin/sh\necho \"") + name + " $*\" >> ran.out\n");
    }
    SetBinDirectory(tree_.Path("bin").string());
  }
  void TearDown() override { SetBinDirectory(""); }

  // Leaves runChain empty, so RunChainCommand really writes the command file and starts the
  // script. With clientPacket empty too, a test of byte 22 has to build its own seams.
  DetectOutcome Detect(const std::string& bytes) {
    Type(bytes);
    DetectSeams seams;
    seams.setActivity = [this](const std::string& a) { activities_.push_back(a); };
    return DetectNetworkCaller(session(), seams);
  }
  std::string Ran() {
    const std::string path = (inst_.home / "ran.out").string();
    return tree_.Exists(path) ? tree_.Read(path) : "";
  }
  // The 3 in the file name is the channel set in SetUp; the two must change together.
  std::string Chain() {
    const std::string path = (inst_.home / "CHAIN3.CMD").string();
    return tree_.Exists(path) ? tree_.Read(path) : "";
  }

  std::vector<std::string> activities_;
};

TEST_F(NetworkDetectTest, EachAnnouncingByteStartsItsProgramWithItsCommandLine) {
  struct Case {
    const char* what;
    std::string bytes;
    int fido, direct, live;
    const char* command;   // CHAIN3.CMD's line; "" when nothing runs
    const char* activity;  // "" when none is set
    const char* logged;    // "" when nothing is logged
  };
  // In the YooHoo case byte 17 is unknown and uses up a pass, 241 then picks the program, and 174
  // stays unread. After 201, both a second 201 and 7 seconds of silence stand for network 1, while
  // 3 is above networkCount and leaves the caller at the login.
  const Case cases[] = {
      // decision: the detection's lines read no keys (the bytes wait while they go out).
      {"EMSI_INQ", "**EMSI_INQC816\r", 1, 0, 0, "TFIDO 3 /HOST NETWORKID=4", "FidoNet", "EMSI Detected"},
      {"YooHoo ENQ", "\x11\xF1\xAE", 1, 0, 0, "TFIDO 3 /YOOHOO NETWORKID=4", "FidoNet",
       "FTS-0006 (YOOHOO) Detected"},
      {"TSYNC", "\x11\xAE", 1, 0, 0, "TFIDO 3 /TSYNCH NETWORKID=4", "FidoNet", "FTS-0001 (TSYNC) Detected"},
      {"NULs skipped", std::string("\0\0*", 3), 1, 0, 0, "TFIDO 3 /HOST NETWORKID=4", "FidoNet",
       "EMSI Detected"},
      {"EMSI without detectFidoCallers", "**EMSI_INQC816\r", 0, 0, 0, "", "", ""},
      {"TSYNC without detectFidoCallers", "\xAE", 0, 0, 0, "", "", ""},
      {"direct mail", "\xCA", 0, 1, 0, "TDM 3 /DIRECTIN", "DirectLink", ""},
      {"direct mail not offered", "\xCA", 0, 0, 0, "", "", ""},
      // decision: the live link only with liveLinkAllowed.
      {"live link allowed", "\xCC", 0, 0, 1, "TLV 3 /HOST", "TLive", ""},
      {"live link not allowed", "\xCC", 0, 0, 0, "", "", "Live link call refused (liveLinkAllowed is 0)"},
      {"own network 2", "\xC9\x02", 0, 0, 0, "TNET 3 /HOST NETWORKID=2", "LocalNet", ""},
      {"own network 201 means 1", "\xC9\xC9", 0, 0, 0, "TNET 3 /HOST NETWORKID=1", "TaveloNET", ""},
      {"own network, no number", "\xC9", 0, 0, 0, "TNET 3 /HOST NETWORKID=1", "TaveloNET", ""},
      {"own network 3 of 2", "\xC9\x03", 0, 0, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx_.mainConfig.detectFidoCallers = static_cast<int16_t>(c.fido);
    ctx_.mainConfig.directLink = static_cast<int16_t>(c.direct);
    ctx_.mainConfig.liveLinkAllowed = static_cast<int16_t>(c.live);
    // Both files outlive a case, so an old one would make a case that runs nothing look as if it
    // had started a program.
    std::filesystem::remove(inst_.home / "ran.out");
    std::filesystem::remove(inst_.home / "CHAIN3.CMD");
    activities_.clear();
    log_.clear();
    const bool runs = *c.command != 0;
    EXPECT_EQ(Detect(c.bytes), runs ? DetectOutcome::kTakenOver : DetectOutcome::kLoginGoesOn);
    EXPECT_EQ(Chain(), runs ? std::string(c.command) + "\r\n" : "");
    if (runs) {
      // The stand-in ran with the arguments after the program's name.
      const std::string command = c.command;
      const std::string program = command.substr(0, command.find(' '));
      // The command "TFIDO 3 /HOST NETWORKID=4" must show up as "tfido 3 /HOST NETWORKID=4": the
      // program file is found under its lower-case name, and the arguments keep their case.
      EXPECT_EQ(Ran(), ToLowerAscii(program) + command.substr(program.size()) + "\n");
      EXPECT_EQ(activities_, std::vector<std::string>{c.activity});
    } else {
      EXPECT_EQ(Ran(), "");
      EXPECT_TRUE(activities_.empty());
    }
    EXPECT_EQ(log_, *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    const std::string sent = Sent();
    EXPECT_EQ(sent.substr(0, kWakeUp.size()), kWakeUp);
    EXPECT_EQ(Count(sent, kRequest), c.fido ? 1u : 0u);
    // The EMSI case stops at its first "*", so the second one would otherwise be read as the start
    // of the next case.
    ctx_.serialHandle->PurgeInput();  // what the detection left unread
  }
}

// decision: a network program that could not start ends the call.
TEST_F(NetworkDetectTest, AMailerWhoseProgramIsMissingIsLoggedAndTheCallEnds) {
  std::filesystem::remove(tree_.Path("bin/tfido"));
  ctx_.mainConfig.detectFidoCallers = 1;
  // The detection ignores what the chain command returns, so the outcome is the same as for a
  // program that ran.
  EXPECT_EQ(Detect("**EMSI_INQC816\r"), DetectOutcome::kTakenOver);
  EXPECT_EQ(Chain(), "TFIDO 3 /HOST NETWORKID=4\r\n");
  ASSERT_EQ(log_.size(), 2u);
  // The order is fixed: the handshake is logged before the line is handed over, and the failed
  // start after it.
  EXPECT_EQ(log_[0], "EMSI Detected");
  EXPECT_NE(log_[1].find("could not be started"), std::string::npos) << log_[1];
  EXPECT_NE(log_[1].find("TFIDO 3 /HOST NETWORKID=4"), std::string::npos) << log_[1];
}

TEST_F(NetworkDetectTest, PeopleAndSilenceGetTheLogin) {
  struct Case {
    const char* what;
    std::string bytes;
    int64_t waitedMs;  // on the test clock
  };
  // The ESC count isn't reset by other keys, so "ESC, a key, ESC" ends at once. The wait begins
  // anew for each byte: the 11 bytes of "hello there" are already there and take no time, and just
  // the silence after them costs 7000 ms.
  const Case cases[] = {
      {"ESC once, then nothing", "\x1b", kModemByteWaitMs},
      {"ESC twice", "\x1b\x1b", 0},
      {"ESC, a key, ESC", "\x1bq\x1b", 0},
      {"a person typing", "hello there", kModemByteWaitMs},
      {"nothing at all", "", kModemByteWaitMs},
  };
  ctx_.mainConfig.detectFidoCallers = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t start = clock_.MonotonicMs();
    EXPECT_EQ(Detect(c.bytes), DetectOutcome::kLoginGoesOn);
    EXPECT_EQ(clock_.MonotonicMs() - start, c.waitedMs);
    EXPECT_EQ(Ran(), "");
    EXPECT_TRUE(log_.empty());
    Sent();
  }
}

TEST_F(NetworkDetectTest, ACarriageReturnSendsTheRequestAgainForAtMostAHundredPasses) {
  // Without detectFidoCallers too: only the first request depends on it.
  for (int fido : {1, 0}) {
    SCOPED_TRACE(fido);
    ctx_.mainConfig.detectFidoCallers = static_cast<int16_t>(fido);
    EXPECT_EQ(Detect("\r\r\r"), DetectOutcome::kLoginGoesOn);
    // Three CRs bring three requests, and detectFidoCallers adds the opening one: 4 with it, 3
    // without.
    EXPECT_EQ(Count(Sent(), kRequest), 3u + static_cast<size_t>(fido));
  }
  // The 101st byte is never read: the "*" after 100 CRs starts nothing.
  ctx_.mainConfig.detectFidoCallers = 1;
  EXPECT_EQ(Detect(std::string(100, '\r') + "*"), DetectOutcome::kLoginGoesOn);
  // One opening request and one for each of the 100 CRs.
  EXPECT_EQ(Count(Sent(), kRequest), 101u);
  EXPECT_EQ(Ran(), "");
  // ESCs use up no pass: 99 CRs and an ESC leave one pass for the "*".
  EXPECT_EQ(Detect(std::string(50, '\r') + "\x1b" + std::string(49, '\r') + "*"), DetectOutcome::kTakenOver);
  EXPECT_EQ(Chain(), "TFIDO 3 /HOST NETWORKID=4\r\n");
}

TEST_F(NetworkDetectTest, TheGraphicalClientsSynRunsOnePacketExchange) {
  struct Case {
    const char* what;
    bool wired;
    int32_t logsIn;  // the user number the exchange sets, 0 none
    DetectOutcome outcome;
  };
  const Case cases[] = {
      {"not wired", false, 0, DetectOutcome::kLoginGoesOn},
      {"refused", true, 0, DetectOutcome::kLoginGoesOn},
      {"logged in", true, 7, DetectOutcome::kClientLoggedIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The detection judges the login by ctx.userNumber being above 0, so a number left from an
    // earlier case would count as a login.
    ctx_.userNumber = 0;
    Type("\x16");
    int exchanges = 0;
    DetectSeams seams;
    if (c.wired) {
      seams.clientPacket = [&](CallerSession& s) {
        ++exchanges;
        s.ctx.userNumber = c.logsIn;
      };
    }
    // Called directly because Detect sets no clientPacket.
    EXPECT_EQ(DetectNetworkCaller(session(), seams), c.outcome);
    EXPECT_EQ(exchanges, c.wired ? 1 : 0);
    EXPECT_EQ(ctx_.userNumber, c.logsIn);
  }
}

TEST_F(NetworkDetectTest, WaitForModemByteSkipsNulsAndGivesZeroAfterSevenSeconds) {
  Type(std::string("\0A", 2));
  EXPECT_EQ(WaitForModemByte(*ctx_.serialHandle), 'A');
  const int64_t start = clock_.MonotonicMs();
  EXPECT_EQ(WaitForModemByte(*ctx_.serialHandle), 0);
  EXPECT_EQ(clock_.MonotonicMs() - start, kModemByteWaitMs);
  // A closed far end gives the same 0 as silence, so callers of WaitForModemByte can't tell the
  // two apart.
  pair_.b->Close();
  EXPECT_EQ(WaitForModemByte(*ctx_.serialHandle), 0);
}

// decision: the banner says "for Linux".
TEST_F(NetworkDetectTest, TheConnectBannerNamesSpeedBoardAndLine) {
  ctx_.connectSpeed = 38400;
  // The trailing blanks must be gone from the banner, or they would stand before "on line".
  ctx_.mainConfig.systemName = "The Quiet Board   ";
  ShowConnectBanner(session());
  // The blank after "@" comes from the signed number format, and the second blank after 2.00
  // belongs to kVersionText.
  EXPECT_EQ(Sent(), "\r\nConnected @ 38400 to The Quiet Board on line 3\r\n\r\n"
                    "Quorim 2.00  for Linux\r\n"
                    "Multi-User Multi-Network Graphical Bulletin Board System\r\n\r\n");
}

TEST(NetworkCommand, TheChannelFollowsTheProgramWithItsBlank) {
  // The signed format supplies the blank before the channel and NetworkCommand the one after it.
  EXPECT_EQ(NetworkCommand("TFIDO", 1, "/HOST NETWORKID=4"), "TFIDO 1 /HOST NETWORKID=4");
  EXPECT_EQ(NetworkCommand("TNET", 12, "/HOST NETWORKID=2"), "TNET 12 /HOST NETWORKID=2");
}

// The real node's detection: the mailer's network named in the channel's
// status record, the log line, the program started.
class NodeDetectTest : public NodeFixture {};

TEST_F(NodeDetectTest, TheNodeWritesTheMailersNetworkAsTheActivity) {
  WritePrompts();
  // The name has to come from entry 4 of this list: if the lookup found none, the activity would
  // be "TFIDO" and the check below would fail.
  std::ofstream(inst_.data / "NETWORKS.LST") << "1,1,TaveloNET,A\r\n4,2,FidoNet,F\r\n";
  config_.detectFidoCallers = 1;
  WriteConfig();
  tree_.WriteExecutable("bin/tfido", "#!/bin/sh\necho \"$*\" > tfido.out\n");
  SetBinDirectory(tree_.Path("bin").string());
  auto p = Process();
  ASSERT_TRUE(StartNode(Input("1 /AC /B14400"), *p));
  caller_->Write(std::string("**EMSI_INQC816\r"));
  SessionSeams seams = NodeSessionSeams(*p);
  SessionController c(*p, seams);
  // Runs the detection seam alone; the controller is there to supply the session, and its Run is
  // never called.
  EXPECT_EQ(seams.detectNetwork(c.session()), DetectOutcome::kTakenOver);
  // NodeDetectTest has no TearDown of its own to undo the setting.
  SetBinDirectory("");
  ChannelStatus st;
  ASSERT_TRUE(ReadChannelStatus(p->control, 1, st));
  EXPECT_EQ(st.activity, "FidoNet");
  EXPECT_EQ(tree_.Read((inst_.home / "tfido.out").string()), "1 /HOST NETWORKID=4\n");
  EXPECT_NE(Data("bbs.log").find("CH 1 EMSI Detected"), std::string::npos) << Data("bbs.log");
}

// The graphical client's SYN on the real node: one packet exchange through
// the account store; a good packet login is the login, a wrong password
// leaves the text login to follow.
TEST_F(NodeDetectTest, TheGraphicalClientLogsInByPacket) {
  WritePrompts();
  ASSERT_EQ(AddUser("Zed", 10, "SECRET"), 1);
  auto login = [](const std::string& password) {
    // The explicit lengths 2 and 10 keep the NULs that separate and end the fields. The leading
    // "1" matches the number AddUser gave Zed.
    return EncodeTwcPacket(kTwcLogin, std::string("1\0", 2) + password + std::string("\0\0TWC 2.0\0", 10));
  };
  struct Case {
    const char* password;
    DetectOutcome outcome;
    int32_t user;
  };
  for (const Case& c : {Case{"WRONG", DetectOutcome::kLoginGoesOn, 0}, Case{"SECRET", DetectOutcome::kClientLoggedIn, 1}}) {
    SCOPED_TRACE(c.password);
    // A new process for each password gives each login a fresh context, so the user number checked
    // below comes from this case's packet.
    auto p = Process();
    ASSERT_TRUE(StartNode(Input("1 /AC /B14400"), *p));
    caller_->Write(login(c.password));
    SessionSeams seams = NodeSessionSeams(*p);
    SessionController ctl(*p, seams);
    // A refused packet also ends the detection: no second packet is awaited, and the outcome
    // follows from the user number still being 0.
    EXPECT_EQ(seams.detectNetwork(ctl.session()), c.outcome);
    EXPECT_EQ(p->ctx.userNumber, c.user);
  }
}

}  // namespace
}  // namespace quorim::node
