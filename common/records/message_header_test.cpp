/*
 * Pins the on-disk form of a message header and the opening of a base's files. Fixture builds a
 * record with its offsets written out as numbers, independent of Layout, so a shifted row in the
 * table shows up as a wrong field. The first test takes those bytes through decode, rewrite and
 * fresh encode; the second creates both files in a temporary directory.
 */
#include "common/records/message_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/records/record_fixture.h"

namespace quorim {
namespace {

testfix::Bytes Fixture() {
  // The 0x77 fill marks bytes that no setter touches. The chain below skips only 488 and 489,
  // which lets the rewrite check see whether Encode leaves them alone.
  testfix::Bytes b(582, 0x77);
  b.I32(0, 7).I32(4, 0).Text(8, 40, "Night Owl").Text(48, 40, "All").Text(88, 80, "1234")
      .Text(168, 80, "1:234/56").I16(248, 1).I16(250, 4).I32(252, 946684800)
      .I32(256, 3999999).I32(260, 12).I32(264, 99).Text(268, 64, "Re: Hello")
      .I16(332, -1).Text(334, 40, "Sat Jan 01, 2000 00:00:00 EST").I32(374, 1)
      .I32(378, 123456).Text(382, 12, "FILE.ZIP").Text(394, 64, "/bbs/files/")
      .I32(458, 16384).I32(462, 9).I32(466, 10001).Text(470, 8, "GENERAL").I32(478, 1)
      .I32(482, 32000).I16(486, 3).I32(490, 555).Text(494, 24, "").Text(518, 64, "");
  return b;
}

TEST(MessageHeaderTest, DecodesEveryFieldAtItsOffset) {
  EXPECT_EQ(rec::Validate(MessageHeader::Layout()), "");
  EXPECT_EQ(MessageHeader::Layout().size, 582u);
  const testfix::Bytes b = Fixture();
  MessageHeader h;
  ASSERT_TRUE(rec::Decode(MessageHeader::Layout(), b.vec(), h));
  EXPECT_EQ(h.fromUser, 7);
  EXPECT_EQ(h.toUser, 0);
  EXPECT_EQ(h.fromName, "Night Owl");
  EXPECT_EQ(h.toName, "All");
  EXPECT_EQ(h.fromAddress, "1234");
  EXPECT_EQ(h.toAddress, "1:234/56");
  EXPECT_EQ(h.fromNetwork, 1);
  EXPECT_EQ(h.toNetwork, 4);
  // 10957 days of 86400 seconds: read as local time, midnight of 1 January 2000, as dateText
  // spells out.
  EXPECT_EQ(h.timestamp, 946684800);
  EXPECT_EQ(h.serial, 3999999);
  EXPECT_EQ(h.replyToSerial, 12);
  EXPECT_EQ(h.replyToSystem, 99);
  EXPECT_EQ(h.title, "Re: Hello");
  EXPECT_EQ(h.deleted, -1);
  EXPECT_EQ(h.dateText, "Sat Jan 01, 2000 00:00:00 EST");
  EXPECT_EQ(h.flags, 1);
  EXPECT_EQ(h.fileSize, 123456);
  EXPECT_EQ(h.fileName, "FILE.ZIP");
  EXPECT_EQ(h.filePath, "/bbs/files/");
  EXPECT_EQ(h.markFlags, kReaderMarkFlag);
  EXPECT_EQ(h.counter, 9);
  EXPECT_EQ(h.networkSub, 10001);
  EXPECT_EQ(h.baseName, "GENERAL");
  EXPECT_EQ(h.bodyOffset, 1);
  EXPECT_EQ(h.bodyLength, 32000);
  EXPECT_EQ(h.importNetwork, 3);
  EXPECT_EQ(h.receivedFromSystem, 555);
  // The two bytes at 488 are never written: a rewrite keeps them, a new
  // header holds zeros there and blanks in the reserved texts.
  std::vector<uint8_t> again = b.vec();
  // again starts as a copy of the fixture, so the comparison also covers the 0x77 pair and the
  // padding of short texts.
  rec::Encode(MessageHeader::Layout(), h, again);
  EXPECT_EQ(again, b.vec());
  std::vector<uint8_t> fresh = rec::EncodeNew(MessageHeader::Layout(), h);
  EXPECT_EQ(fresh[488], 0);
  EXPECT_EQ(fresh[489], 0);
  // 494 is the first byte of reservedText1 and 581 the last of reservedText2 (518 + 64 - 1).
  EXPECT_EQ(fresh[494], ' ');
  EXPECT_EQ(fresh[581], ' ');
}

TEST(MessageHeaderTest, BaseFilesOpenUnderTheDatabaseDirectory) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("msghdr." + std::to_string(getpid()));
  fs::create_directories(dir);
  rec::RecordFile hdr;
  // Starts at -1 so that the 0 expected below can only come from the call.
  int64_t count = -1;
  ASSERT_TRUE(OpenBaseHeaders(dir.string(), "GENERAL", hdr, &count));  // no trailing slash
  EXPECT_EQ(count, 0);
  MessageHeader h;
  h.title = "One";
  // Record numbers start at 1. After this one append the file is exactly one record, 582 bytes,
  // long.
  EXPECT_EQ(hdr.Append(h), 1);
  File body;
  int64_t length = -1;
  ASSERT_TRUE(OpenBaseBodies(dir.string(), "GENERAL", body, &length));
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(fs::exists(dir / "GENERAL.DAT"));
  EXPECT_TRUE(fs::exists(dir / "GENERAL.BIN"));
  EXPECT_EQ(fs::file_size(dir / "GENERAL.DAT"), 582u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorim
