/*
 * Checks loading and rewriting of the main configuration file against a hand-built 372-byte image.
 * Fixture gives a full record, which the tests alter at single offsets, cut short or extend before
 * writing it to a directory of their own. Loads are judged by the decoded fields. Rewrites are
 * judged by the raw bytes and the file mode, so a change outside the intended field shows up.
 */
#include "common/records/main_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/records/record_fixture.h"
#include "common/records/shared_file.h"

namespace quorim {
namespace {

namespace fs = std::filesystem;

class MainConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time in separate
    // directories.
    dir_ = fs::temp_directory_path() / ("maincfg." + std::to_string(getpid()) + "." +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier aborted run with the same process number may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The functions under test join directory and file name directly, so the string must end in a
    // slash.
    d_ = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  fs::path dir_;
  std::string d_;
};

// Every field at its table offset; reserved bytes hold 0xA5 so a shifted
// field would show.
testfix::Bytes Fixture() {
  testfix::Bytes b(372, 0xA5);
  // Neighbouring fields mostly get different values, so that two swapped offsets are noticed. The
  // -1 at 157 also checks that the 16-bit words are read as signed.
  b.Text(0, 40, "Quorim Test Board").Text(40, 40, "Sysop Sam").I32(80, 300)
      .Text(84, 24, "(###)###-####").I16(133, 300).Text(135, 6, "990317").I16(141, 2048)
      .Text(143, 12, "EST").I16(155, 2).I16(157, -1).I16(159, 1).Text(161, 8, "NEWPASS")
      .Text(169, 16, "SYSOPSECRET").I16(203, 50).Text(205, 5, "CD").I16(210, 3)
      .Text(212, 5, "02:00").Text(217, 5, "05:30").I16(222, 4).I16(224, 600).I16(238, 20)
      .I16(240, 30).I16(242, 31).I16(244, 32).I16(246, 33).I16(248, 34)
      .Raw(250, {0x00, 0x00, 0xC0, 0x3F})  // 1.5 as an IEEE single
      .I16(288, 15).I16(290, 45).I16(292, 500).I16(294, 1).I16(298, 10).I16(300, 60)
      .I16(314, 120).I16(316, 1).Text(318, 6, "QTEST").I16(324, 1).I16(326, 1).I16(328, 1)
      .I16(330, 2).I16(332, 3).I16(336, 1).I16(338, 2).I16(342, 25).I16(344, 90).I16(346, 1)
      .I16(348, 1).I16(350, 5).I16(352, 2).I16(354, 3).I16(358, 1).I16(360, 1).I16(366, 1)
      .I16(368, 7).I16(370, 1);
  return b;
}

TEST_F(MainConfigTest, LoadsEveryFieldAtItsOffset) {
  EXPECT_EQ(rec::Validate(MainConfig::Layout()), "");
  // The last field starts at 370 and takes two bytes, which ends the record exactly at 372.
  EXPECT_EQ(MainConfig::Layout().size, 372u);
  Write("MAIN.CFG", Fixture().str());
  MainConfig c;
  ASSERT_TRUE(LoadMainConfigFile(d_, c));
  EXPECT_EQ(c.systemName, "Quorim Test Board");
  EXPECT_EQ(c.sysopName, "Sysop Sam");
  EXPECT_EQ(c.inactivitySeconds, 300);
  EXPECT_EQ(c.phonePattern, "(###)###-####");
  EXPECT_EQ(c.screenBlankSeconds, 300);
  EXPECT_EQ(c.maintenanceDate, "990317");
  EXPECT_EQ(c.minimumFreeKb, 2048);
  EXPECT_EQ(c.timeZone, "EST");
  EXPECT_EQ(c.creditsPerMinute, 2);
  EXPECT_EQ(c.aliasesAllowed, -1);
  EXPECT_EQ(c.remoteSysopLevel, 1);
  EXPECT_EQ(c.newUserPassword, "NEWPASS");
  EXPECT_EQ(c.systemPassword, "SYSOPSECRET");
  EXPECT_EQ(c.newUserCredits, 50);
  EXPECT_EQ(c.spaceDrives, "CD");
  EXPECT_EQ(c.channels, 3);
  EXPECT_EQ(c.closedFrom, "02:00");
  EXPECT_EQ(c.closedUntil, "05:30");
  EXPECT_EQ(c.dialAttempts, 4);
  EXPECT_EQ(c.pollSeconds, 600);
  EXPECT_EQ(c.autopostSecurity, 20);
  EXPECT_EQ(c.emailSecurity, 30);
  EXPECT_EQ(c.emailFeatureSecurity1, 31);
  EXPECT_EQ(c.emailFeatureSecurity2, 32);
  EXPECT_EQ(c.mailListSecurity, 33);
  EXPECT_EQ(c.emailFeatureSecurity3, 34);
  // The stored bytes 00 00 C0 3F are 0x3FC00000 in little-endian order, which is exactly 1.5.
  EXPECT_FLOAT_EQ(c.downloadRatio, 1.5f);
  EXPECT_EQ(c.altNewUserSecurity, 15);
  EXPECT_EQ(c.altNewUserMinutes, 45);
  EXPECT_EQ(c.qwkLimit, 500);
  EXPECT_EQ(c.waitOption, 1);
  EXPECT_EQ(c.newUserSecurity, 10);
  EXPECT_EQ(c.newUserMinutes, 60);
  EXPECT_EQ(c.timeBankLimit, 120);
  EXPECT_EQ(c.menuOption, 1);
  EXPECT_EQ(c.qwkId, "QTEST");
  EXPECT_EQ(c.uploadOption, 1);
  EXPECT_EQ(c.drawInputFields, 1);
  EXPECT_EQ(c.showBaseNetworks, 1);
  EXPECT_EQ(c.logoffBatch, 2);
  EXPECT_EQ(c.answerRings, 3);
  EXPECT_EQ(c.newUserFeedback, 1);
  EXPECT_EQ(c.uploadScan, 2);
  EXPECT_EQ(c.callBackSecurity, 25);
  EXPECT_EQ(c.callBackMinutes, 90);
  EXPECT_EQ(c.offerVotes, 1);
  EXPECT_EQ(c.directLink, 1);
  EXPECT_EQ(c.creditsPerPost, 5);
  EXPECT_EQ(c.creditsPerUploadKb, 2);
  EXPECT_EQ(c.creditsPerDownloadKb, 3);
  EXPECT_EQ(c.fileOption, 1);
  EXPECT_EQ(c.detectFidoCallers, 1);
  EXPECT_EQ(c.uploadNameCheck, 1);
  // The fixture stores 7, which is 1 + 2 + 4, so all three option bits must be set.
  EXPECT_EQ(c.networkOptions, kNetworkPostIntoBases | kNetworkDetachedToss |
                                  kNetworkUucpWaitsForCallers);
  EXPECT_EQ(c.sysopKeysLocalOnly, 1);
}

TEST_F(MainConfigTest, InactivityIsRaisedTo90InMemoryOnly) {
  struct Case {
    // The values lie around the limit: 89 is raised, 90 stays as it is and 91 passes through. Zero
    // and negative values are raised as well.
    int32_t stored, loaded;
  } cases[] = {{30, 90}, {0, 90}, {-5, 90}, {89, 90}, {90, 90}, {91, 91}, {600, 600}};
  for (const Case& c : cases) {
    Write("MAIN.CFG", Fixture().I32(80, c.stored).str());
    MainConfig m;
    ASSERT_TRUE(LoadMainConfigFile(d_, m));
    EXPECT_EQ(m.inactivitySeconds, c.loaded) << c.stored;
    EXPECT_EQ(FileSize(d_ + "MAIN.CFG"), 372);
  }
  // A rewrite keeps the stored value, not the raised one.
  Write("MAIN.CFG", Fixture().I32(80, 30).str());
  ASSERT_TRUE(UpdateMainConfig(d_, [](MainConfig& m) { m.maintenanceDate = "991231"; }));
  std::string bytes;
  ASSERT_TRUE(ReadFile(d_ + "MAIN.CFG", bytes));
  // Comparing the whole file proves two things at once: the date is the only change, and the
  // stored 30 has not become 90.
  EXPECT_EQ(bytes, Fixture().I32(80, 30).Text(135, 6, "991231").str());
}

TEST_F(MainConfigTest, MissingOrEmptyFileGivesZeroConfigWith90Seconds) {
  // The first round has no file at all, the second has one of zero length.
  for (bool present : {false, true}) {
    if (present) Write("MAIN.CFG", "");
    MainConfig m;
    // A value set beforehand must be gone after the load, which shows that the record is reset and
    // not merely left alone.
    m.channels = 9;
    ASSERT_TRUE(LoadMainConfigFile(d_, m));
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.systemName, "");
    EXPECT_EQ(m.inactivitySeconds, 90);
  }
}

// decision: cut-short configuration files (docs/DECISIONS.md).
TEST_F(MainConfigTest, CutShortFileIsReportedAndKeepsWhatItHas) {
  // The cut falls right behind channels, which takes bytes 210 and 211. That field must still
  // load, while closedFrom at 212 has no bytes left.
  Write("MAIN.CFG", Fixture().str().substr(0, 212));
  MainConfig m;
  IoStatus s = LoadMainConfigFile(d_, m);
  EXPECT_FALSE(s);
  EXPECT_EQ(m.channels, 3);
  EXPECT_EQ(m.closedFrom, "");
}

TEST_F(MainConfigTest, RewriteKeepsReservedBytesAndIsPrivate) {
  // The four extra bytes stand after the record and must come through the rewrite unchanged.
  Write("main.cfg", Fixture().str() + "TAIL");  // found in any case
  ASSERT_TRUE(UpdateMainConfig(d_, [](MainConfig& m) { m.channels = 8; }));
  std::string bytes;
  // Read back under the lower-case name, so the rewrite must have replaced the file it found and
  // not made a second one beside it.
  ASSERT_TRUE(ReadFile(d_ + "main.cfg", bytes));
  EXPECT_EQ(bytes, Fixture().I16(210, 8).str() + "TAIL");
  struct stat st {};
  ASSERT_EQ(stat((d_ + "main.cfg").c_str(), &st), 0);
  // The mask leaves the permission bits only, so the file type held in st_mode does not disturb
  // the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new file is made under the format's spelling, mode 0600, zeros elsewhere.
  fs::remove(dir_ / "main.cfg");
  ASSERT_TRUE(UpdateMainConfig(d_, [](MainConfig& m) { m.channels = 2; }));
  ASSERT_TRUE(ReadFile(d_ + "MAIN.CFG", bytes));
  ASSERT_EQ(bytes.size(), 372u);
  // Byte 210 is the low half of the 16-bit channels, as numbers are stored with the low byte
  // first.
  EXPECT_EQ(bytes[210], 2);
  EXPECT_EQ(bytes[108], 0);  // reserved
  EXPECT_EQ(bytes[0], ' ');  // blank-padded text
  ASSERT_EQ(stat((d_ + "MAIN.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quorim
