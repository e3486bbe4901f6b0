/*
 * Tests the link records, the lookups, the making of base names and the editing of both link
 * files. SubRecord and TagRecord lay out bytes by hand at fixed offsets, so parsing and encoding
 * are each checked against the disk format and not merely against each other. The last test works
 * on real files in a temporary tree and reads the .NET side back through LoadDatabaseNetworks.
 */
#include "common/messages/base_links.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/messages/message_store.h"
#include "testing/temp_tree.h"

namespace quorim {
namespace {

// The blank fill pads the base name; the two numbers then overwrite bytes 8 to 15. base must be at
// most 8 characters, as its length is not cut here.
std::vector<uint8_t> SubRecord(const char* base, int32_t sub, int32_t validation) {
  std::vector<uint8_t> b(kNetworkSubLinkSize, ' ');
  std::memcpy(b.data(), base, std::strlen(base));
  rec::PutI32(b.data() + 8, sub);
  rec::PutI32(b.data() + 12, validation);
  return b;
}

std::vector<uint8_t> TagRecord(const char* base, const std::string& tag, int32_t validation) {
  std::vector<uint8_t> b(kNetworkTagLinkSize, ' ');
  std::memcpy(b.data(), base, std::strlen(base));
  std::memcpy(b.data() + 8, tag.data(), std::min<size_t>(tag.size(), 80));
  rec::PutI32(b.data() + 88, validation);
  return b;
}

TEST(NetworkLinks, SubLayoutsForTypesOneAndFiveAndTrailingBytesIgnored) {
  std::vector<uint8_t> file = SubRecord("GENERAL", 1234, 1);
  std::vector<uint8_t> second = SubRecord("TECH", 10001, 0);
  file.insert(file.end(), second.begin(), second.end());
  // Makes 16 + 16 + 7 = 39 bytes, of which two records must come out.
  file.insert(file.end(), 7, 'x');  // not a whole record
  for (int type : {1, 5}) {
    std::vector<NetworkLink> links = ParseNetworkLinks(file, type);
    ASSERT_EQ(links.size(), 2u) << type;
    EXPECT_EQ(links[0].baseName, "GENERAL");
    EXPECT_EQ(links[0].subNumber, 1234);
    EXPECT_EQ(links[0].networkValidation, 1);
    EXPECT_EQ(FindLinkBySub(links, 10001)->baseName, "TECH");
    EXPECT_FALSE(FindLinkBySub(links, 99));
    EXPECT_EQ(EncodeNetworkLink(links[1], type), second);
  }
}

TEST(NetworkLinks, TagLayoutsForEveryOtherTypeAndTheLookupsBothWays) {
  std::vector<uint8_t> file = TagRecord("COMPLANG", "comp.lang.c", 0);
  // The longest tag the field can hold, which runs right up to the validation number at byte 88.
  std::vector<uint8_t> full = TagRecord("LONGTAG", std::string(80, 'T'), 1);
  file.insert(file.end(), full.begin(), full.end());
  for (int type : {2, 3, 4, 6}) {
    std::vector<NetworkLink> links = ParseNetworkLinks(file, type);
    ASSERT_EQ(links.size(), 2u) << type;
    EXPECT_EQ(links[1].areaTag.size(), 80u);  // an 80-character tag has no blank
    EXPECT_EQ(FindLinkByTag(links, "COMP.LANG.C", true)->baseName, "COMPLANG");
    EXPECT_FALSE(FindLinkByTag(links, "COMP.LANG.C", false));
    EXPECT_EQ(FindLinkByBase(links, "complang ")->areaTag, "comp.lang.c");
    // Byte equality also proves that the encoder pads both the name and the tag with blanks.
    EXPECT_EQ(EncodeNetworkLink(links[0], type), TagRecord("COMPLANG", "comp.lang.c", 0));
  }
}

TEST(NetworkLinks, BaseNamesFromAreaKeys) {
  std::vector<std::string> taken;
  EXPECT_EQ(MakeLinkBaseName("comp.lang.c", taken), "COMPLANG");
  taken.push_back("COMPLANG");
  // Without dots the key is "complangcpp", cut to the taken "COMPLANG"; six characters and the
  // first number give "COMPLA1".
  EXPECT_EQ(MakeLinkBaseName("comp.lang.cpp", taken), "COMPLA1");
  for (int i = 1; i <= 98; ++i) taken.push_back("COMPLA" + std::to_string(i));
  // Decision: with all 98 names taken the link is refused, never shared.
  EXPECT_FALSE(MakeLinkBaseName("comp.language", taken));
  // Removing the dots leaves "/ETC", so it is the slash that gets this key refused.
  EXPECT_FALSE(MakeLinkBaseName("../etc", {}));
  EXPECT_FALSE(MakeLinkBaseName("a&b|c", {}));
}

TEST(NetworkLinks, AddingAndRemovingKeepsTheTwoFilesInStep) {
  testing::TempTree tree;
  testing::TestInstallation inst(tree);
  const std::string data = inst.data.string() + "/", db = inst.database.string();
  NetworkLink general{"GENERAL", 1234, "", 0};
  NetworkLink tech{"TECH", 55, "", 1};
  ASSERT_TRUE(AddNetworkLink(data, db, 1, 1, general));
  ASSERT_TRUE(AddNetworkLink(data, db, 1, 1, tech));
  NetworkLink fido{"GENERAL", 0, "FIDO_GENERAL", 0};
  // GENERAL is now in two networks, so its .NET file holds "1=1234" and "4=FIDO_GENERAL", while
  // each network has its own record file.
  ASSERT_TRUE(AddNetworkLink(data, db, 4, 4, fido));

  std::vector<NetworkLink> links;
  ASSERT_TRUE(ReadNetworkLinks(data, 1, 1, links));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(FindLinkBySub(links, 55)->baseName, "TECH");
  std::vector<std::string> nets;
  ASSERT_TRUE(LoadDatabaseNetworks(db, "GENERAL", 4, nets));
  // The result is indexed by network number, and a network the base is not in reads as an empty
  // string.
  EXPECT_EQ(nets[1], "1234");
  EXPECT_EQ(nets[4], "FIDO_GENERAL");

  // GENERAL stays in network 4: only network 1's line goes.
  ASSERT_TRUE(RemoveNetworkLink(data, db, 1, 1, general, false));
  ASSERT_TRUE(ReadNetworkLinks(data, 1, 1, links));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].baseName, "TECH");
  ASSERT_TRUE(LoadDatabaseNetworks(db, "GENERAL", 4, nets));
  EXPECT_EQ(nets[1], "");
  EXPECT_EQ(nets[4], "FIDO_GENERAL");

  ASSERT_TRUE(RemoveNetworkLink(data, db, 1, 1, tech, true));
  EXPECT_FALSE(std::filesystem::exists(inst.database / "TECH.NET"));
  // The two files end differently: the .NET file is deleted, but the record file stays with length
  // zero once its last link is gone.
  EXPECT_EQ(std::filesystem::file_size(inst.data / "DBNETCFG.1"), 0u);

  // Both calls must fail on their arguments: the first for the slash in the base name, the second
  // for the line break in the tag.
  EXPECT_FALSE(AddNetworkLink(data, db, 4, 4, NetworkLink{"BAD/NAME", 0, "x", 0}));
  EXPECT_FALSE(AddNetworkLink(data, db, 4, 4, NetworkLink{"OK", 0, "x\r\n9=evil", 0}));
}

}  // namespace
}  // namespace quorim
