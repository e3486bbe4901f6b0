/*
 * Checks the drop files at two levels. The plain tests fill a ChannelContext with one of two
 * callers, pass it with a fixed time to BuildDropFiles and compare the text, split into lines,
 * with stored fixtures or single expected lines. The WriteDropFilesTest cases go through
 * WriteDropFiles with a real session and look at the files on disk, their modes, the log and the
 * stored channel record. Results are indexed in build order: 0 CHAIN.TXT, 1 DORINFO, 2 DOOR.SYS, 3
 * DOORFILE.SR.
 */
#include "node/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/records/channel_status.h"
#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

// Binary mode keeps the CR LF pairs as they are stored. A file that cannot be opened fails here
// without stopping the test and yields an empty string, so the line count in ExpectSameLines fails
// as well.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUORIM_TESTDATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// CR LF lines; a bare LF or a missing last line end fails.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find("\r\n", from);
    // EXPECT does not leave the function, so the break below is what ends the loop: without it
    // npos would go into the arithmetic for the next start. The lines found so far are still
    // returned.
    EXPECT_NE(end, std::string::npos) << "no CR LF after line " << lines.size() + 1;
    if (end == std::string::npos) break;
    std::string line = text.substr(from, end - from);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in line " << lines.size() + 1;
    lines.push_back(line);
    from = end + 2;
  }
  return lines;
}

void ExpectSameLines(const std::string& fixture, const std::string& built) {
  const std::vector<std::string> want = CrLfLines(Fixture(fixture));
  const std::vector<std::string> got = CrLfLines(built);
  // The counts must agree before the loop, since got is indexed up to the size of want. ASSERT
  // returns from this helper only; the calling test goes on with its next file.
  ASSERT_EQ(got.size(), want.size()) << fixture;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << fixture << " line " << i + 1;
  }
}

// Fixed, because the stored fixtures were made for one moment; changing it means changing them
// too.
const LocalTime kNow{2026, 12, 19, 13, 50, 7, 0, 6, 352};

// The board both callers are on.
void Board(ChannelContext& ctx) {
  ctx.mainConfig.systemName = "Quorim Test BBS";
  ctx.mainConfig.sysopName = "Sid Sysop";
  ctx.textDir = "/bbs/TXT/";
  ctx.dataDir = "/bbs/DATA/";
  ctx.systemPaths.data = "DATA";
  ctx.systemPaths.text = "TXT";
}

// Channel 3: a remote ANSI caller whose handle is used (aliases allowed),
// the locked speed reported.
void NoraOnChannel3(ChannelContext& ctx) {
  Board(ctx);
  ctx.mainConfig.aliasesAllowed = 1;
  ctx.channel = 3;
  ctx.localMode = 0;
  ctx.comPort = 3;
  ctx.connectSpeed = 33600;
  ctx.channelConfig.lockedSpeed = 38400;
  ctx.channelConfig.reportLockedSpeed = 1;
  ctx.emulation = 1;
  ctx.userNumber = 7;
  ctx.callerAge = 61;
  ctx.timeLeft = 45;
  UserRecord& u = ctx.currentUser;
  u.handle = "Nora Batty";
  u.realName = "Nora Elizabeth Batty";
  u.city = "Holmfirth";
  u.state = "WY";
  u.phone1 = "555-123-4567";
  u.phone2 = "555-765-4321";
  // The placeholder test searches all four files for this text, so no other field here may contain
  // it.
  u.password = "SECRET";  // a legacy record's clear password
  u.securityLevel = 50;
  u.totalCalls = 17;
  u.lastCallDate = "261218";
  u.pageLength = 24;
}

// Channel 12: a plain-text sysop whose real name is used, on COM port 66,
// the connect speed reported.
void CompoOnChannel12(ChannelContext& ctx) {
  Board(ctx);
  ctx.mainConfig.aliasesAllowed = 0;
  ctx.channel = 12;
  ctx.localMode = 0;
  ctx.comPort = 66;
  ctx.connectSpeed = 2400;
  ctx.channelConfig.lockedSpeed = 19200;
  ctx.channelConfig.reportLockedSpeed = 0;
  ctx.emulation = 0;
  ctx.userNumber = 2;
  ctx.callerAge = 70;
  ctx.timeLeft = 10;
  UserRecord& u = ctx.currentUser;
  u.handle = "CompoS";
  u.realName = "Compo";
  u.city = "Holmfirth";
  u.state = "WY";
  u.phone1 = "555-0001";
  u.securityLevel = 255;
  u.totalCalls = 1;
  u.lastCallDate = "";
}

// CHAIN.TXT line 19 in the fixtures names bbs.log (decision: drop-file
// lines lose control characters, and the log's real name).
TEST(DropFiles, EachFileLineByLineAgainstThePublicFormats) {
  struct Case {
    void (*caller)(ChannelContext&);
    const char* dir;
    const char* dorinfo;
  };
  for (const Case& c : {Case{NoraOnChannel3, "ch3", "DORINFO3.DEF"},
                        Case{CompoOnChannel12, "ch12", "DORINFO1.DEF"}}) {
    ChannelContext ctx;
    c.caller(ctx);
    const std::vector<DropFile> files = BuildDropFiles(ctx, kNow);
    // Must stop the test on a wrong count, as the loop below indexes four entries.
    ASSERT_EQ(files.size(), 4u);
    const std::string names[] = {"CHAIN.TXT", c.dorinfo, "DOOR.SYS", "DOORFILE.SR"};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(files[i].name, names[i]);
      ExpectSameLines(std::string(c.dir) + "/" + names[i], files[i].text);
    }
  }
}

TEST(DropFiles, DoorSysCarriesAPlaceholderNeverThePassword) {
  // decision: drop-file password placeholder
  ChannelContext ctx;
  NoraOnChannel3(ctx);
  for (const DropFile& f : BuildDropFiles(ctx, kNow)) {
    EXPECT_EQ(f.text.find("SECRET"), std::string::npos) << f.name;
  }
  EXPECT_EQ(CrLfLines(BuildDropFiles(ctx, kNow)[2].text).at(13), kDropFilePasswordPlaceholder);
}

TEST(DropFiles, PortLinesForLocalModeAndHighPorts) {
  struct Case {
    int16_t localMode;
    int16_t comPort;
    int32_t speed;
    const char* dorinfo4;    // DORINFO line 4
    const char* doorsys1;    // DOOR.SYS line 1
    const char* chain15;     // CHAIN.TXT line 15
    const char* chain20;     // CHAIN.TXT line 20
    const char* chain21;     // CHAIN.TXT line 21
    const char* doorfile6;   // DOORFILE.SR line 6
  };
  const Case cases[] = {
      {1, 3, 0, "COM0", "COM0:", "0", "KB", "0", "0"},
      {0, 66, 9600, "COM2", "COM2:", "1", "9600", "2", "2"},
      {0, 64, 9600, "COM64", "COM64:", "1", "9600", "64", "64"},
      {0, 0, 9600, "COM0", "COM0:", "0", "9600", "0", "0"},
  };
  for (const Case& c : cases) {
    ChannelContext ctx;
    NoraOnChannel3(ctx);
    ctx.localMode = c.localMode;
    ctx.comPort = c.comPort;
    ctx.connectSpeed = c.speed;
    const std::vector<DropFile> f = BuildDropFiles(ctx, kNow);
    const std::string at = "local " + std::to_string(c.localMode) + " port " + std::to_string(c.comPort);
    EXPECT_EQ(CrLfLines(f[1].text).at(3), c.dorinfo4) << at;
    EXPECT_EQ(CrLfLines(f[2].text).at(0), c.doorsys1) << at;
    EXPECT_EQ(CrLfLines(f[0].text).at(14), c.chain15) << at;
    EXPECT_EQ(CrLfLines(f[0].text).at(19), c.chain20) << at;
    EXPECT_EQ(CrLfLines(f[0].text).at(20), c.chain21) << at;
    EXPECT_EQ(CrLfLines(f[3].text).at(5), c.doorfile6) << at;
  }
}

TEST(DropFiles, ALineEndInARecordFieldCannotShiftTheLines) {
  // decision: drop-file lines lose control characters
  ChannelContext ctx;
  NoraOnChannel3(ctx);
  ctx.currentUser.city = "Holm\r\nfirth";
  const std::vector<DropFile> f = BuildDropFiles(ctx, kNow);
  // Were the CR LF let through, the city would take two lines: DORINFO would have 13 instead of
  // 12, and everything after the city would be read one line too late by a door.
  EXPECT_EQ(CrLfLines(f[1].text).size(), 12u);
  EXPECT_EQ(CrLfLines(f[1].text).at(8), "Holmfirth, WY ");
  EXPECT_EQ(CrLfLines(f[2].text).size(), 52u);
}

TEST(DropFiles, DatesAndNamesOfOddRecords) {
  struct Case {
    const char* lastCall;
    const char* doorsys17;
  };
  for (const Case& c : {Case{"261218", "12/18/26"}, Case{"2612", "00/00/00"},
                        Case{"26ab18", "00/00/00"}, Case{"", "00/00/00"}}) {
    ChannelContext ctx;
    NoraOnChannel3(ctx);
    ctx.currentUser.lastCallDate = c.lastCall;
    EXPECT_EQ(CrLfLines(BuildDropFiles(ctx, kNow)[2].text).at(16), c.doorsys17) << c.lastCall;
  }
}

class WriteDropFilesTest : public AccountFixture {
 protected:
  // NoraOnChannel3 comes first because it sets fixed /bbs paths through Board, which the next
  // lines replace with the fixture's directories. Twelve channels are configured because one test
  // switches to channel 12 and the record file must hold that one too.
  void SetUp() override {
    NoraOnChannel3(ctx_);
    ctx_.dataDir = inst_.data.string() + "/";
    ctx_.textDir = inst_.text.string() + "/";
    ctx_.mainConfig.channels = 12;
    ctx_.workDir = tree_.Path("TEMP/N3").string() + "/";
    std::filesystem::create_directories(ctx_.workDir);
    ctx_.logonMinute = 12 * 60 - 5;
    ctx_.minutesAllowed = 60;
    ctx_.timeAdjustment = 4;
    ctx_.minutesToEvent = 90;
    session().resumeName = "GAMES";
    session().resumeKind = 1;
  }
  // Reads back the record of whatever channel ctx_ names at the time of the call. The 12 has to
  // match mainConfig.channels from SetUp.
  ChannelStatus Own() {
    rec::RecordFile f;
    EXPECT_TRUE(OpenChannelStatusFile(ctx_.controlDir, 12, f));
    ChannelStatus r;
    EXPECT_TRUE(ReadChannelStatus(f, ctx_.channel, r));
    return r;
  }
  // Only the permission bits are kept, so the result compares directly with 0600. A missing file
  // gives -1, which matches no mode.
  static int Mode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
  }
};

TEST_F(WriteDropFilesTest, WorkDirectoryOnlyUnlessAskedModeOwnerOnlyAndTheResumePoint) {
  // decision: drop files in the main directory only when asked
  ASSERT_TRUE(WriteDropFiles(session()));
  for (const char* name : {"CHAIN.TXT", "DORINFO3.DEF", "DOOR.SYS", "DOORFILE.SR"}) {
    EXPECT_EQ(Mode(ctx_.workDir + name), 0600) << name;
    EXPECT_FALSE(tree_.Exists((inst_.home / name).string())) << name;
  }
  // The time left brought up to date (noon, 5 minutes on less the 4 given
  // back, 60 allowed).
  EXPECT_EQ(CrLfLines(tree_.Read(ctx_.workDir + "DORINFO3.DEF")).at(11), "59");
  const ChannelStatus r = Own();
  EXPECT_EQ(r.resumeName, "GAMES");
  EXPECT_EQ(r.resumeKind, 1);
  EXPECT_EQ(r.logonMinute, 12 * 60 - 5);
  EXPECT_EQ(r.timeAdjustment, 4);
  EXPECT_EQ(r.minutesToEvent, 90);
  EXPECT_TRUE(log_.empty());
}

TEST_F(WriteDropFilesTest, MainDirectoryCopiesNameTheOwnChannelAndGoAgain) {
  // decision: per-channel DORINFO in the main directory
  for (int channel : {3, 12}) {
    ctx_.channel = static_cast<int16_t>(channel);
    DropFileOptions opt;
    opt.mainDirectoryCopies = true;
    ASSERT_TRUE(WriteDropFiles(session(), opt));
    const std::string own = "DORINFO" + std::to_string(channel) + ".DEF";
    EXPECT_EQ(Mode((inst_.home / own).string()), 0600);
    EXPECT_EQ(Mode((inst_.home / "DOOR.SYS").string()), 0600);
    // The work directory keeps the format's own name.
    EXPECT_TRUE(tree_.Exists(ctx_.workDir + (channel > 9 ? "DORINFO1.DEF" : own)));
    if (channel > 9) {
      EXPECT_FALSE(tree_.Exists((inst_.home / "DORINFO1.DEF").string()));
    }
    RemoveMainDirectoryDropFiles(ctx_);
    for (const std::string& name : {own, std::string("CHAIN.TXT"), std::string("DOOR.SYS"),
                                   std::string("DOORFILE.SR")}) {
      EXPECT_FALSE(tree_.Exists((inst_.home / name).string())) << name;
    }
  }
}

TEST_F(WriteDropFilesTest, AMissingWorkDirectoryIsLoggedAndTheResumePointStillStored) {
  ctx_.workDir = tree_.Path("TEMP/gone").string() + "/";
  EXPECT_FALSE(WriteDropFiles(session()));
  ASSERT_FALSE(log_.empty());
  // CHAIN.TXT is first in build order, so its failure is the first log entry. The resume point is
  // stored after the files, which is why the stored name below shows that a failed write did not
  // cut the work short.
  EXPECT_NE(log_[0].find("Drop file CHAIN.TXT not written"), std::string::npos) << log_[0];
  EXPECT_EQ(Own().resumeName, "GAMES");
}

}  // namespace
}  // namespace quorim::node
