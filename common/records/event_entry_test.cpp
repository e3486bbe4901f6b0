/*
 * Checks the event table from one record's bytes up to whole files in a temporary directory. The
 * layout tests compare a hand-built byte image with the decoded fields and try the forms of a
 * start time. The table tests write raw event files, read them through ReadEventTable, and compare
 * the bytes left on disk after WriteEventRunDate.
 */
#include "common/records/event_entry.h"

#include <gtest/gtest.h>

#include "common/records/record_fixture.h"
#include "common/records/config_test_dir.h"

#include <filesystem>
#include <fstream>

namespace quorim {
namespace {

using testfix::Bytes;

TEST(EventEntryLayout, FieldsSitAtTheirOffsets) {
  Bytes b(kEventEntrySize, 0);
  // The fields lie end to end at 0 to 4, 5 to 10, 11 to 12 and 13 to 44, so an offset that slips
  // by one makes neighbours read wrongly.
  b.Text(0, 5, "03:00").Text(5, 6, "261218").I16(11, 1).Text(13, 32, "TCLEANDB /PACK");
  EventEntry e;
  ASSERT_TRUE(rec::Decode(EventEntry::Layout(), b.vec(), e));
  EXPECT_EQ(e.startTime, "03:00");
  EXPECT_EQ(e.lastRunDate, "261218");
  EXPECT_EQ(e.exclusive, 1);
  EXPECT_EQ(e.command, "TCLEANDB /PACK");
  EXPECT_EQ(rec::EncodeNew(EventEntry::Layout(), e), b.vec());
  EXPECT_EQ(rec::Validate(EventEntry::Layout()), "");
}

TEST(EventEntryLayout, StartMinuteOfEachForm) {
  // "9:30" gives 9 * 60 + 30 = 570. Malformed or out-of-range text gives 0, the same as midnight,
  // so a caller cannot tell the two apart by the result.
  const std::pair<const char*, int> cases[] = {
      {"03:00", 180}, {"23:59", 1439}, {"9:30", 570}, {" 01:05", 65},
      {"00:00", 0},   {"", 0},         {"24:00", 0},  {"12:60", 0},
      {"ab:cd", 0},   {"1200", 0},     {"12:5", 0},   {"-1:30", 0},
  };
  for (const auto& [text, minute] : cases) {
    EXPECT_EQ(EventStartMinute(text), minute) << text;
  }
}

class EventTableTest : public testfix::TempDirTest {
 protected:
  std::string Dir() const { return d_; }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  void WriteEvents(const std::vector<std::vector<uint8_t>>& records, size_t extra = 0) {
    std::string bytes;
    for (const auto& r : records) bytes.append(r.begin(), r.end());
    bytes.append(extra, 'x');
    Write(kEventsFile, bytes);
  }
  static std::vector<uint8_t> Event(const char* time, const char* last, int excl, const char* cmd) {
    return Bytes(kEventEntrySize, 0).Text(0, 5, time).Text(5, 6, last).I16(11, excl)
        .Text(13, 32, cmd).vec();
  }
};

TEST_F(EventTableTest, AMissingFileIsMadeEmpty) {
  std::vector<LoadedEvent> t;
  // Starts at -1 so that the 0 expected below must have been stored by the call.
  int ignored = -1;
  ASSERT_TRUE(ReadEventTable(Dir(), t, &ignored));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(ignored, 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / kEventsFile));
  EXPECT_EQ(Read(kEventsFile), "");
}

TEST_F(EventTableTest, RecordsBeyondTheTableAndACutShortOneAreLeftOut) {
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 50; ++i) records.push_back(Event("01:00", "", 0, "echo x"));
  WriteEvents(records, 20);
  std::vector<LoadedEvent> t;
  int ignored = 0;
  ASSERT_TRUE(ReadEventTable(Dir(), t, &ignored));
  ASSERT_EQ(t.size(), static_cast<size_t>(kEventTableSize));
  EXPECT_EQ(t.front().record, 1);
  EXPECT_EQ(t.back().record, kEventTableSize);
  EXPECT_EQ(ignored, 3);  // records 49, 50 and the 20 bytes after them

  // The vector still holds the entries of the first read, so a size of 2 shows that a read
  // replaces the old contents.
  WriteEvents({Event("01:00", "", 0, "a"), Event("02:00", "", 0, "b")}, 10);
  ASSERT_TRUE(ReadEventTable(Dir(), t, &ignored));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].entry.command, "b");
  EXPECT_EQ(ignored, 1);
}

TEST_F(EventTableTest, TheRunDateIsWrittenIntoTheRecordAsItIsOnDiskNow) {
  WriteEvents({Event("01:00", "261201", 0, "first"), Event("03:00", "261201", 1, "second")});
  // Another program changed record 2 after the table was read.
  std::string bytes = Read(kEventsFile);
  // The new text is as long as the text it covers, so the record boundaries stay put; 13 is the
  // offset of command.
  bytes.replace(kEventEntrySize + 13, 6, "edited");
  Write(kEventsFile, bytes);
  ASSERT_TRUE(WriteEventRunDate(Dir(), 2, "261219"));
  const std::string after = Read(kEventsFile);
  ASSERT_EQ(after.size(), 2 * kEventEntrySize);
  EXPECT_EQ(after.substr(0, kEventEntrySize), bytes.substr(0, kEventEntrySize));
  EXPECT_EQ(after.substr(kEventEntrySize + 5, 6), "261219");
  EXPECT_EQ(after.substr(kEventEntrySize + 13, 6), "edited");
  // The file holds two records, so a date for record 3 is refused.
  EXPECT_FALSE(WriteEventRunDate(Dir(), 3, "261219"));
}

}  // namespace
}  // namespace quorim
