/*
 * Checks the access rule by table, and the selection, quick-scan and e-mail functions against
 * files in a temporary installation. Each SelectionTest starts as user 3 of system 42 with level
 * 50 and age 30, writes the records it needs, mostly through the fixture's helpers, then calls the
 * code and compares ctx_, sel_ and the files. Bases must be added in the order the group ranges
 * expect, since a base's record number comes from its place in the file.
 */
#include "common/messages/database_selection.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/messages/base_fixture.h"
#include "common/records/last_read.h"
#include "common/records/message_header.h"
#include "platform/record.h"
#include "testing/temp_tree.h"

namespace quorim {
namespace {

struct AccessCase {
  const char* name;
  int16_t readSecurity, minimumAge;
  int32_t mask;
  int level, age;
  int32_t flags;
  bool enters;
};

TEST(AccessRule, LevelAgeAndFlags) {
  // Bits 1 and 2, so a caller with flags 1 holds only bit 0 and shares nothing with a mask of B |
  // C.
  const int32_t B = 1 << 1, C = 1 << 2;
  const AccessCase cases[] = {
      {"below read level", 255, 0, 0, 254, 30, 0, false},
      {"at read level", 10, 0, 0, 10, 30, 0, true},
      {"too young", 10, 18, 0, 50, 17, 0, false},
      {"sysop of any age", 10, 18, 0, 255, 5, 0, true},
      {"one of the flags", 10, 0, B | C, 50, 30, C, true},
      {"none of the flags", 10, 0, B | C, 50, 30, 1, false},
      {"sysop without the flags", 10, 0, B, 255, 30, 0, true},
      {"no flags asked", 10, 0, 0, 50, 30, 0, true},
  };
  for (const AccessCase& c : cases) {
    DatabaseDefinition d;
    d.readSecurity = c.readSecurity;
    d.minimumAge = c.minimumAge;
    d.accessFlagMask = c.mask;
    EXPECT_EQ(MayEnterDatabase(d, c.level, c.age, c.flags), c.enters) << c.name;
  }
}

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest() {
    ctx_.mainDir = inst_.home.string() + "/";
    ctx_.dataDir = inst_.data.string() + "/";
    ctx_.textDir = inst_.text.string() + "/";
    ctx_.databaseDir = inst_.database.string();
    ctx_.systemId = 42;
    ctx_.userNumber = 3;
    ctx_.currentUser.securityLevel = 50;
    ctx_.callerAge = 30;
  }
  void AddGroup(const char* letter, const char* title, int first, int last) {
    testing::AppendGroup(ctx_.mainDir, letter, title, first, last);
  }
  // Each base gets tagline file 2, which the TAGLINE.2 check relies on. The defaults ask for no
  // read level and give no path, so the base counts as a message base and not as a file area.
  void AddBase(const char* name, const char* letter, int16_t readSecurity = 0,
               const char* path = "") {
    DatabaseDefinition d;
    d.title = std::string("Title of ") + name;
    d.readSecurity = readSecurity;
    d.path = path;
    d.taglineFile = 2;
    testing::AppendBase(ctx_.mainDir, d, name, letter);
  }
  // The entries are blank headers: only their number matters to entryCount. A failed ASSERT ends
  // just this helper, not the test that called it.
  void AddEntries(const char* base, int n) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenBaseHeaders(ctx_.databaseDir, base, f));
    for (int i = 0; i < n; ++i) ASSERT_GT(f.Append(MessageHeader{}), 0);
  }
  // Reads the file afresh instead of trusting sel_, to prove what was written. EXPECT is used
  // because ASSERT cannot leave a function that returns a value; -1 keeps a pointer that was never
  // read from passing as 0.
  int32_t StoredPointer(const char* base) {
    rec::RecordFile f;
    EXPECT_TRUE(OpenLastReadPointers(ctx_.databaseDir, base, ctx_.userNumber, f));
    int32_t p = -1;
    EXPECT_TRUE(ReadLastReadPointer(f, ctx_.userNumber, p));
    return p;
  }
  // Writes past the selection: sel_.lastRead keeps its old value until SelectDatabase runs again.
  void StorePointer(const char* base, int32_t value) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenLastReadPointers(ctx_.databaseDir, base, ctx_.userNumber, f));
    ASSERT_TRUE(WriteLastReadPointer(f, ctx_.userNumber, value));
  }

  // Must stay above inst_, which is built from it.
  testing::TempTree tree_;
  testing::TestInstallation inst_{tree_};
  ChannelContext ctx_;
  DatabaseSelection sel_;
};

TEST_F(SelectionTest, AGroupListsOnlyItsBasesTheCallerMayEnter) {
  // M covers records 1 to 4. SYSOPS drops out because 50 is below 255, and STRAY because of its
  // letter, which leaves GENERAL and TECH.
  AddGroup("M", "Messages", 1, 4);
  AddGroup("F", "Files", 5, 5);
  AddBase("GENERAL", "M");
  AddBase("SYSOPS", "M", 255);
  AddBase("STRAY", "F");  // inside M's range, but another letter
  AddBase("TECH", "M");
  AddBase("FILES", "F", 0, "/srv/files");
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "M"));
  ASSERT_EQ(sel_.count(), 2);
  EXPECT_EQ(sel_.groupDatabases[0].baseName, "GENERAL");
  EXPECT_EQ(sel_.groupDatabases[1].baseName, "TECH");
  EXPECT_EQ(ctx_.topic, "Messages");
  EXPECT_EQ(sel_.current, 0);

  ctx_.currentUser.securityLevel = 10;
  ctx_.topic = "left over";
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "F"));
  EXPECT_EQ(sel_.count(), 1);
  EXPECT_EQ(ctx_.topic, "Files");
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));
  EXPECT_EQ(sel_.path, "/srv/files");
  EXPECT_EQ(sel_.lastRead, 0);
  // A file area never opens a pointer file.
  EXPECT_FALSE(std::filesystem::exists(inst_.database / "FILES.QSC"));
}

TEST_F(SelectionTest, SelectingABaseReadsItsCountAndTheCallersPointer) {
  AddGroup("M", "Messages", 1, 2);
  AddBase("GENERAL", "M");
  AddBase("TECH", "M");
  AddEntries("GENERAL", 5);
  StorePointer("GENERAL", 3);
  // TECH has no entries, yet 40000 has to come back as kQuickScanOff and not as a position.
  StorePointer("TECH", 40000);  // an old "off" marker
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "M"));
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));
  EXPECT_EQ(ctx_.baseName, "GENERAL");
  EXPECT_EQ(ctx_.currentDatabase.baseName, "GENERAL");
  EXPECT_EQ(sel_.entryCount, 5);
  EXPECT_EQ(sel_.lastRead, 3);
  EXPECT_EQ(sel_.taglineFile, ctx_.textDir + "TAGLINE.2");
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 2));
  EXPECT_EQ(sel_.lastRead, kQuickScanOff);
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 3));  // out of range: nothing changes
  EXPECT_EQ(sel_.current, 2);
}

TEST_F(SelectionTest, QuickScanTogglesAndMarkingReadReachTheFileAtOnce) {
  AddGroup("M", "Messages", 1, 2);
  AddBase("GENERAL", "M");
  AddBase("TECH", "M");
  AddEntries("GENERAL", 4);
  AddEntries("TECH", 6);
  ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, "M"));
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));
  StorePointer("GENERAL", 2);
  // Selected again so that sel_.lastRead picks up the 2 just stored.
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));
  ASSERT_TRUE(ToggleQuickScan(ctx_, sel_));
  EXPECT_EQ(StoredPointer("GENERAL"), kQuickScanOff);
  // Back in the scan means everything unread, not the old pointer.
  ASSERT_TRUE(ToggleQuickScan(ctx_, sel_));
  EXPECT_EQ(StoredPointer("GENERAL"), 0);

  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 2));
  ASSERT_TRUE(ToggleQuickScan(ctx_, sel_));  // TECH out of the scan
  ASSERT_TRUE(SelectDatabase(ctx_, sel_, 1));
  // GENERAL has 4 entries and pointer 0, so it moves to 4; TECH is out of the scan and must keep
  // its marker.
  ASSERT_TRUE(MarkGroupRead(ctx_, sel_));
  EXPECT_EQ(StoredPointer("GENERAL"), 4);
  EXPECT_EQ(StoredPointer("TECH"), kQuickScanOff);
  EXPECT_EQ(sel_.current, 1);
}

TEST_F(SelectionTest, NewEmailCountsLiveUnreceivedMailToTheCallerHere) {
  rec::RecordFile f;
  ASSERT_TRUE(OpenBaseHeaders(ctx_.databaseDir, "EMAIL", f));
  struct Mail {
    int32_t toUser;
    const char* toAddress;
    int16_t toNetwork, deleted;
    int32_t flags;
  };
  // Each row that must not count differs from the counting ones in a single field, so a dropped
  // condition shows as a count above 2.
  const Mail mails[] = {
      {3, "42", 1, 0, 0},  // counts
      {3, "42", 1, 0, 0},  // counts
      {3, "42", 1, 1, 0},  // deleted
      {3, "42", 1, 0, 1},  // received
      {4, "42", 1, 0, 0},  // someone else
      {3, "43", 1, 0, 0},  // another system
      {3, "42", 2, 0, 0},  // another network
  };
  for (const Mail& m : mails) {
    MessageHeader h;
    h.toUser = m.toUser;
    h.toAddress = m.toAddress;
    h.toNetwork = m.toNetwork;
    h.deleted = m.deleted;
    h.flags = m.flags;
    ASSERT_GT(f.Append(h), 0);
  }
  int32_t count = -1;
  int blocks = 0;
  ASSERT_TRUE(CountNewEmail(ctx_, count, [&] { ++blocks; }));
  EXPECT_EQ(count, 2);
  // Seven headers make two blocks, started at headers 1 and 5.
  EXPECT_EQ(blocks, 2);
}

}  // namespace
}  // namespace quorim
