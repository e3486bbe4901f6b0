/*
 * Checks the user record's byte map, its flag letters and the user file's locking. The layout
 * tests work on bytes in memory, with a filled fixture for decoding and an empty record for new
 * bytes. The file tests work in temporary directories named after the process id, so parallel runs
 * do not meet. The last test forks a writer that rewrites one record while the parent reads it.
 */
#include "common/records/user_record.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/records/record_fixture.h"

namespace quorim {
namespace {

testfix::Bytes Fixture() {
  // The nonzero filler stays in the bytes no field covers, which lets the round trip show whether
  // encoding disturbs them.
  testfix::Bytes b(1048, 0x5A);
  // The flag text has A, F and Z at positions 0, 5 and 25, while accessFlags has bits 0, 2 and 25
  // set, so reading one for the other would be noticed.
  b.Text(0, 40, "Night Owl").Text(40, 40, "Olga Owlsley").Text(80, 40, "12 Elm Street")
      .Text(120, 32, "Springfield").Text(152, 3, "IL").Text(155, 10, "62704")
      .Text(165, 12, "217-555-0100").Text(177, 12, "217-555-0199").Text(189, 8, "")
      .I16(197, 1).Text(199, 40, "Forward Fred").I32(239, 42).Text(243, 80, "1:234/56")
      .I16(323, 4)
      .Raw(325, {0x00, 0x00, 0xC0, 0x3F})   // 1.5
      .Raw(329, {0x00, 0x00, 0x48, 0x42})   // 50.0
      .I16(333, 1).I16(335, 24).I16(337, 2).I16(339, 29).I16(341, 1972)
      .Text(343, 26, "A    F                   Z").I32(369, 0x02000005).I16(373, 255)
      .Text(375, 6, "990228").I16(381, 60).I16(383, 12).I32(385, 100000).I32(389, 70000)
      .I16(393, 2).I16(395, 1).I16(397, 1)
      .Raw(399, {7, 0, 2, 5, 5, 1, 2});
  // The eighth text uses all 12 bytes, 490 to 501, and so touches macro1 at 502: a width off by
  // one would cut it or run into the macro.
  const char* extra[8] = {"E1", "E2", "E3", "E4", "E5", "E6", "E7", "EIGHTEIGHTEI"};
  for (int k = 1; k <= 8; ++k) b.Text(406 + 12 * (k - 1), 12, extra[k - 1]);
  // The carriage return must survive the trimming of blanks, and the negative credits test the
  // sign.
  b.Text(502, 160, "macro one\r").Text(662, 160, "macro two").I32(822, 3).I32(826, 300)
      .I32(830, 4).I32(834, 400).I32(838, 5).I32(842, 6).I16(850, 30).I32(852, -20)
      .Text(856, 16, "").Text(872, 1, "Z").Text(873, 3, "ABC").Text(876, 4, "DEFG")
      .Text(902, 6, "001231").I32(914, 946684800).I16(918, 2);
  return b;
}

TEST(UserRecordTest, DecodesEveryFieldAtItsOffset) {
  EXPECT_EQ(rec::Validate(UserRecord::Layout()), "");
  EXPECT_EQ(UserRecord::Layout().size, 1048u);
  const testfix::Bytes b = Fixture();
  UserRecord u;
  ASSERT_TRUE(rec::Decode(UserRecord::Layout(), b.vec(), u));
  EXPECT_EQ(u.handle, "Night Owl");
  EXPECT_EQ(u.realName, "Olga Owlsley");
  EXPECT_EQ(u.address, "12 Elm Street");
  EXPECT_EQ(u.city, "Springfield");
  EXPECT_EQ(u.state, "IL");
  EXPECT_EQ(u.zip, "62704");
  EXPECT_EQ(u.phone1, "217-555-0100");
  EXPECT_EQ(u.phone2, "217-555-0199");
  EXPECT_EQ(u.password, "");
  EXPECT_EQ(u.forwardOn, 1);
  EXPECT_EQ(u.forwardName, "Forward Fred");
  EXPECT_EQ(u.forwardUser, 42);
  EXPECT_EQ(u.forwardAddress, "1:234/56");
  EXPECT_EQ(u.forwardNetwork, 4);
  // The fixture gives floats as raw little-endian IEEE bytes: 0x3FC00000 is 1.5 and 0x42480000 is
  // 50.0.
  EXPECT_FLOAT_EQ(u.chargeRate, 1.5f);
  EXPECT_FLOAT_EQ(u.chargeTotal, 50.0f);
  EXPECT_EQ(u.sortedFileList, 1);
  EXPECT_EQ(u.pageLength, 24);
  EXPECT_EQ(u.birthMonth, 2);
  EXPECT_EQ(u.birthDay, 29);
  EXPECT_EQ(u.birthYear, 1972);
  EXPECT_TRUE(u.HasFlagLetter('A'));
  // Lower case must find the same position as upper case.
  EXPECT_TRUE(u.HasFlagLetter('f'));
  EXPECT_TRUE(u.HasFlagLetter('Z'));
  EXPECT_FALSE(u.HasFlagLetter('B'));
  EXPECT_EQ(u.accessFlags, 0x02000005);
  EXPECT_EQ(u.securityLevel, 255);
  EXPECT_EQ(u.lastCallDate, "990228");
  EXPECT_EQ(u.dailyTimeLimit, 60);
  EXPECT_EQ(u.minutesToday, 12);
  EXPECT_EQ(u.totalCalls, 100000);
  EXPECT_EQ(u.totalMinutes, 70000);
  EXPECT_EQ(u.emulation, 2);
  EXPECT_EQ(u.ratioEnforced, 1);
  EXPECT_EQ(u.verifyBirthday, 1);
  EXPECT_EQ(u.pulldownTextColorCode, 7);
  EXPECT_EQ(u.baseColorCode, 0);
  EXPECT_EQ(u.promptColorCode, 2);
  EXPECT_EQ(u.inputColorCode, 5);
  EXPECT_EQ(u.lineColorCode, 5);
  EXPECT_EQ(u.pulldownSelectColorCode, 1);
  EXPECT_EQ(u.headerColorCode, 2);
  EXPECT_EQ(u.ExtraField(1), "E1");
  EXPECT_EQ(u.ExtraField(7), "E7");
  EXPECT_EQ(u.ExtraField(8), "EIGHTEIGHTEI");
  EXPECT_EQ(u.macro1, "macro one\r");
  EXPECT_EQ(u.macro2, "macro two");
  EXPECT_EQ(u.uploads, 3);
  EXPECT_EQ(u.uploadKb, 300);
  EXPECT_EQ(u.downloads, 4);
  EXPECT_EQ(u.downloadKb, 400);
  EXPECT_EQ(u.posts, 5);
  EXPECT_EQ(u.emails, 6);
  EXPECT_EQ(u.timeBankMinutes, 30);
  EXPECT_EQ(u.credits, -20);
  EXPECT_EQ(u.defaultProtocol, "Z");
  EXPECT_EQ(u.doorMacroPart1, "ABC");
  EXPECT_EQ(u.doorMacroPart2, "DEFG");
  EXPECT_EQ(u.expiryDate, "001231");
  EXPECT_EQ(u.newFilesSince, 946684800);
  EXPECT_EQ(u.fileListStyle, 2);
  // Encodes over a copy of the original bytes rather than a new record, since the filler between
  // the fields must come through unchanged.
  std::vector<uint8_t> again = b.vec();
  rec::Encode(UserRecord::Layout(), u, again);
  EXPECT_EQ(again, b.vec());
}

TEST(UserRecordTest, NewRecordHasZeroReservedAndBlankReservedText) {
  std::vector<uint8_t> raw = rec::EncodeNew(UserRecord::Layout(), UserRecord{});
  ASSERT_EQ(raw.size(), 1048u);
  // These are the first and last bytes of the four ranges without a field; a new record has zeros
  // there.
  for (size_t i : {846u, 849u, 880u, 901u, 908u, 913u, 920u, 1047u}) EXPECT_EQ(raw[i], 0) << i;
  // Text fields are padded with blanks instead: both ends of password and reservedBlank, and the
  // one byte of defaultProtocol.
  for (size_t i : {189u, 196u, 856u, 871u, 872u}) EXPECT_EQ(raw[i], ' ') << i;
}

TEST(UserRecordTest, FlagLettersSetAndClearTheirPosition) {
  UserRecord u;
  u.SetFlagLetter('F', true);
  EXPECT_EQ(u.flagLetters, "     F");
  u.SetFlagLetter('x', true);
  EXPECT_TRUE(u.HasFlagLetter('X'));
  // Clearing X, at position 23, must shorten the text back to F, and clearing F must leave
  // nothing.
  u.SetFlagLetter('X', false);
  u.SetFlagLetter('F', false);
  EXPECT_EQ(u.flagLetters, "");
  // A digit has no position and changes nothing.
  u.SetFlagLetter('1', true);
  EXPECT_EQ(u.flagLetters, "");
}

TEST(UserRecordTest, UserFileHasRecordPerUser) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("userrec." + std::to_string(getpid()));
  fs::create_directories(dir);
  rec::RecordFile f;
  // Starts at -1 so that the 0 expected of a new file proves count was written.
  int64_t count = -1;
  ASSERT_TRUE(OpenUserFile(dir.string() + "/", f, &count));
  EXPECT_EQ(count, 0);
  UserRecord u;
  u.handle = "First";
  // Append returns the new record's number, and numbers start at 1.
  EXPECT_EQ(f.Append(u), 1);
  ASSERT_TRUE(OpenUserFile(dir.string() + "/", f, &count));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(fs::exists(dir / "USERFILE.DAT"));
  fs::remove_all(dir);
}

// decision: User records read under record locks.
// A reader beside a writer of the same record (record 8 crosses a page
// boundary at its byte 856): every read is one whole write, never the
// first part of one and the rest of another.
TEST(UserRecordTest, AReaderBesideAWriterOfTheRecordNeverSeesAMixedRecord) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("userrec.mix." + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string data = dir.string() + "/";
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenUserFile(data, f));
    // Record 8 must exist before the reader starts. The block ends f before the fork, so the two
    // processes do not share this open file.
    for (int i = 1; i <= 8; ++i) ASSERT_TRUE(f.Write(i, UserRecord{}));
  }
  // Puts one generation number on both sides of the page boundary. Record 8 starts at 7 * 1048 =
  // 7336, so city lies at 7456 and newFilesSince at 8250, with the 4096-byte page boundary at 8192
  // between them.
  auto stamp = [](UserRecord& u, int32_t gen) {
    u.city = "G" + std::to_string(gen);  // byte 120
    u.newFilesSince = gen;               // byte 914
  };
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Odd generations replace the record and even ones update it, so both locked writers are
    // tested. The loop has no end: the child stays here until it is killed and never runs the
    // checks below.
    for (int32_t gen = 1;; ++gen) {
      if (gen % 2) {
        UserRecord u;
        stamp(u, gen);
        WriteUserRecordLocked(data, 8, u);
      } else {
        UpdateUserRecordLocked(data, 8, [&](UserRecord& u) { stamp(u, gen); });
      }
    }
  }
  int mixed = 0, reads = 0, changes = 0;
  std::string last;
  for (; reads < 20000; ++reads) {
    rec::RecordFile f;  // as the login reads it
    ASSERT_TRUE(OpenUserFile(data, f));
    UserRecord u;
    ASSERT_TRUE(f.Read(8, u));
    // A whole write has matching halves, such as "G7" with 7. The empty city with 0 is the record
    // as it was before the first generation.
    if (u.city != "G" + std::to_string(u.newFilesSince) && !(u.city.empty() && u.newFilesSince == 0)) ++mixed;
    // Counts how often the reader met a new generation; without such changes, zero mixed reads
    // would prove nothing.
    if (u.city != last) ++changes;
    last = u.city;
  }
  kill(writer, SIGKILL);
  // Waits until the writer is gone, so it cannot create files while the directory is removed.
  waitpid(writer, nullptr, 0);
  fs::remove_all(dir);
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(changes, 10);  // the writer really ran beside the reads
}

}  // namespace
}  // namespace quorim
