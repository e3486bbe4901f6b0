/*
 * Checks the block and header builders byte by byte and runs the parsers over good and damaged
 * input. Two tests compare built bytes with stored fixture files, so builder and parser cannot
 * agree on a shared mistake there. The Ymodem tests feed a built header back to its parser, then
 * walk a table of hand-made headers, each with the verdict and fields it should give.
 */
#include "xfer/xy_block.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "xfer/crc.h"

namespace quorim::xfer {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Fixture(const char* name) {
  std::ifstream in(std::string(QUORIM_TESTDATA_DIR) + "/" + name, std::ios::binary);
  // The stream iterators take the bytes unformatted, so blanks and control bytes in a fixture
  // survive.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(XyBlock, DataBlockLayoutAndSubFill) {
  auto data = Bytes("hello");
  auto b = BuildBlock(kSoh, 1, data.data(), data.size(), 128, false);
  // 3 bytes of start, number and complement, 128 of data and 2 of CRC make 133.
  ASSERT_EQ(b.size(), 133u);
  EXPECT_EQ(b[0], kSoh);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 254);
  EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 8), "hello");
  for (size_t i = 8; i < 131; ++i) ASSERT_EQ(b[i], kSub) << i;
  // The CRC covers the 128 data bytes with their fill, not the three bytes in front.
  uint16_t crc = Crc16(b.data() + 3, 128);
  EXPECT_EQ(b[131], crc >> 8);
  EXPECT_EQ(b[132], crc & 0xFF);

  // Number 0xFF is the edge where the complement becomes 0; the length is 3 + 1024 + 2.
  auto k = BuildBlock(kStx, 0xFF, data.data(), data.size(), 1024, false);
  ASSERT_EQ(k.size(), 1029u);
  EXPECT_EQ(k[1], 0xFF);
  EXPECT_EQ(k[2], 0x00);
}

TEST(XyBlock, TelinkHeaderMatchesFixture) {
  // 1000-byte README.TXT: SYN, 0, 255, length LE, 4 zero bytes, name, NULs, sum.
  auto h = BuildTelinkHeader("README.TXT", 1000);
  auto wire = BuildBlock(kSyn, 0, h.data(), h.size(), 128, true);
  EXPECT_EQ(wire, Fixture("xy_telink_header.bin"));
  auto back = ParseTelinkHeader(wire.data() + 3, 128);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size, 1000u);
  EXPECT_EQ(back->name, "README.TXT");
  // One byte under the 20 that the size, the zero bytes and a 12-character name take up.
  EXPECT_FALSE(ParseTelinkHeader(wire.data(), 19));
}

TEST(XyBlock, Modem7NameMatchesFixture) {
  // "README  TXT", SUB, then the sum of all twelve bytes.
  std::string m7 = Modem7Form("README.TXT");
  EXPECT_EQ(m7, "README  TXT");
  std::vector<uint8_t> wire(m7.begin(), m7.end());
  wire.push_back(kSub);
  wire.push_back(Modem7Sum(m7));
  EXPECT_EQ(wire, Fixture("xy_modem7_readme.bin"));
  // Eight characters of the name part remain, so no padding separates them from the cut extension.
  EXPECT_EQ(Modem7Form("VERYLONGNAME.TEXT"), "VERYLONGTEX");
  EXPECT_EQ(Modem7Form("A.B"), "A       B");
  EXPECT_EQ(Modem7Form("NODOT"), "NODOT");
}

TEST(XyBlock, YmodemHeaderRoundTrip) {
  auto h = BuildYmodemHeader("NOTES.TXT", 123456);
  ASSERT_EQ(h.size(), 1024u);
  // 9 name bytes, the NUL, 6 digits and a blank give 17; the explicit length keeps the NUL inside
  // the literal.
  EXPECT_EQ(std::string(h.begin(), h.begin() + 17), std::string("NOTES.TXT\0" "123456 ", 17));
  EXPECT_EQ(h[17], 0);
  auto p = ParseYmodemHeader(h.data(), h.size());
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->end_of_batch);
  EXPECT_EQ(p->name, "NOTES.TXT");
  EXPECT_EQ(p->size, 123456);
  EXPECT_FALSE(p->mtime);
}

TEST(XyBlock, YmodemHeaderParsesDefensively) {
  // Each string is built with its length, as the NULs in it are part of the input.
  struct Case {
    const char* what;
    std::string data;
    bool ok;
    std::string name;
    int64_t size;
    int64_t mtime;  // -1: none
  } cases[] = {
      {"lrzsz form", std::string("f.bin\0" "1000 14750523417 100644 0 1 1000\0", 39), true, "f.bin",
       1000, 014750523417},
      {"size ended by NUL", std::string("a\0" "42\0", 5), true, "a", 42, -1},
      {"no size", std::string("a\0\0\0", 4), true, "a", 0, -1},
      {"size then blank only", std::string("a\0" "7 \0", 5), true, "a", 7, -1},
      {"bad date is ignored", std::string("a\0" "7 9x\0", 7), true, "a", 7, -1},
      {"end of batch", std::string(128, '\0'), true, "", 0, -1},
      {"no NUL at all", std::string(128, 'A'), false, "", 0, -1},
      {"letters in size", std::string("a\0" "12a4 \0", 8), false, "", 0, -1},
      {"negative size", std::string("a\0" "-5 \0", 6), false, "", 0, -1},
      {"size too wide", std::string("a\0" "9999999999999 \0", 17), false, "", 0, -1},
      {"name runs to the end", std::string("abc", 3), false, "", 0, -1},
      {"empty", std::string(), false, "", 0, -1},
  };
  for (const auto& c : cases) {
    auto p = ParseYmodemHeader(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size());
    ASSERT_EQ(p.has_value(), c.ok) << c.what;
    if (!p) continue;
    EXPECT_EQ(p->name, c.name) << c.what;
    EXPECT_EQ(p->size, c.size) << c.what;
    EXPECT_EQ(p->mtime.value_or(-1), c.mtime) << c.what;
  }
  // Index 5 is the "end of batch" row, so a row inserted above it shifts this check.
  EXPECT_TRUE(ParseYmodemHeader(reinterpret_cast<const uint8_t*>(cases[5].data.data()), 128)
                  ->end_of_batch);
}

}  // namespace
}  // namespace quorim::xfer
