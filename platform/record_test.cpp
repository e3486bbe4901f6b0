/*
 * Checks the record layouts and the scalar helpers beneath them against bytes written out by hand.
 * Encoding and decoding are each compared with the same fixed image, so a mistake mirrored in both
 * directions would still show. Further tests cover short input, reserved bytes, extreme values,
 * text padding and byte order. The last ones feed faulty layouts to Validate, and one directly to
 * Encode and Decode, to show that those two guard their bounds themselves.
 */
#include "platform/record.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorim::rec {
namespace {

using Bytes = std::vector<uint8_t>;

// A record using every kind, with reserved bytes at 38..39 and 48..51.
struct Sample {
  int16_t speed = 0;
  int32_t total = 0;
  float ratio = 0;
  std::string name;
  bool flag = false;   // i16
  bool flag1 = false;  // one byte
  uint8_t b = 0;
  std::vector<int16_t> counters;
  std::vector<std::string> tags;
  std::vector<uint8_t> raw;
  std::vector<int32_t> longs;

  // The rec:: prefix is needed because inside the class the name Layout means this function, which
  // hides the template.
  static const rec::Layout<Sample>& Layout();
};

const Layout<Sample>& Sample::Layout() {
  // Built on the first call and shared afterwards. Each row gives name, offset, width, member and,
  // for repeated fields, a count. Offsets are those of the record, not of the struct: total sits
  // at 2, and tags covers 28 to 33 as two slots of 3 bytes.
  static const rec::Layout<Sample> l{"Sample", 52, {
      {"speed", 0, 2, &Sample::speed},
      {"total", 2, 4, &Sample::total},
      {"ratio", 6, 4, &Sample::ratio},
      {"name", 10, 8, &Sample::name},
      {"flag", 18, 2, &Sample::flag},
      {"flag1", 20, 1, &Sample::flag1},
      {"b", 21, 1, &Sample::b},
      {"counters", 22, 2, &Sample::counters, 3},
      {"tags", 28, 3, &Sample::tags, 2},
      {"raw", 34, 4, &Sample::raw},
      {"longs", 40, 4, &Sample::longs, 2},
  }};
  return l;
}

// The bytes of the sample below, written from the offset table.
const Bytes kSampleBytes = {
    0xFE, 0xFF,                                      // speed -2
    0x60, 0x79, 0xFE, 0xFF,                          // total -100000
    0x00, 0x00, 0xC0, 0x3F,                          // ratio 1.5
    'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ',          // name "AB" padded
    0xFF, 0xFF,                                      // flag true (-1)
    0x00,                                            // flag1 false
    0x7F,                                            // b
    0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00,              // counters 1, -1, (missing) 0
    'A', 'B', 'C', ' ', ' ', ' ',                    // tags "ABCD" cut, "" blank
    0x01, 0x02, 0x03, 0x04,                          // raw
    0x00, 0x00,                                      // reserved
    0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01,  // longs -1, 0x01020304
    0x00, 0x00, 0x00, 0x00,                          // reserved
};

// Two values deliberately do not fit their fields, so decoding the encoded sample does not give
// back an equal one.
Sample MakeSample() {
  Sample s;
  s.speed = -2;
  s.total = -100000;
  s.ratio = 1.5f;
  s.name = "AB";
  s.flag = true;
  s.flag1 = false;
  s.b = 0x7F;
  // One element short of the declared three; the third is written as 0.
  s.counters = {1, -1};
  // The slots are 3 bytes wide, so "ABCD" is stored as "ABC".
  s.tags = {"ABCD", ""};
  s.raw = {1, 2, 3, 4};
  s.longs = {-1, 0x01020304};
  return s;
}

TEST(RecordLayout, SampleLayoutIsValid) { EXPECT_EQ(Validate(Sample::Layout()), ""); }

TEST(RecordLayout, EncodeNewMatchesHandWrittenBytes) {
  EXPECT_EQ(EncodeNew(Sample::Layout(), MakeSample()), kSampleBytes);
}

TEST(RecordLayout, DecodeReadsHandWrittenBytes) {
  Sample s;
  ASSERT_TRUE(Decode(Sample::Layout(), kSampleBytes, s));
  EXPECT_EQ(s.speed, -2);
  EXPECT_EQ(s.total, -100000);
  EXPECT_EQ(s.ratio, 1.5f);
  EXPECT_EQ(s.name, "AB");
  EXPECT_TRUE(s.flag);
  EXPECT_FALSE(s.flag1);
  EXPECT_EQ(s.b, 0x7F);
  // Decoding yields the declared three elements, including the zero that stood for the missing
  // one.
  EXPECT_EQ(s.counters, (std::vector<int16_t>{1, -1, 0}));
  EXPECT_EQ(s.tags, (std::vector<std::string>{"ABC", ""}));
  EXPECT_EQ(s.raw, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(s.longs, (std::vector<int32_t>{-1, 0x01020304}));
}

TEST(RecordLayout, DecodeTreatsNulAsBlankAndAnyNonZeroAsTrue) {
  Bytes b = kSampleBytes;
  // The NUL between the letters must read as a blank, while the trailing blanks and NULs are
  // trimmed, leaving "A B".
  const uint8_t name[8] = {'A', 0, 'B', ' ', 0, 0, 0, 0};
  std::copy(name, name + 8, b.begin() + 10);
  b[18] = 0x01;  // i16 bool 1
  b[19] = 0x00;
  b[20] = 0x02;  // byte bool 2
  // The second tag starts at 28 + 3 = 31.
  std::fill(b.begin() + 31, b.begin() + 34, uint8_t{0});  // second tag all NUL
  Sample s;
  ASSERT_TRUE(Decode(Sample::Layout(), b, s));
  EXPECT_EQ(s.name, "A B");
  EXPECT_TRUE(s.flag);
  EXPECT_TRUE(s.flag1);
  EXPECT_EQ(s.tags[1], "");
}

TEST(RecordLayout, DecodeRefusesShortBufferAndLeavesOutAlone) {
  Sample s;
  s.name = "KEEP";
  // One byte short of the 52-byte record, which is enough for Decode to refuse it.
  Bytes shorter(kSampleBytes.begin(), kSampleBytes.end() - 1);
  EXPECT_FALSE(Decode(Sample::Layout(), shorter, s));
  // The old name shows that nothing was decoded before the refusal.
  EXPECT_EQ(s.name, "KEEP");
}

TEST(RecordLayout, EncodeKeepsUndeclaredBytes) {
  Bytes buf(52, 0xAA);
  Encode(Sample::Layout(), MakeSample(), buf);
  Bytes want = kSampleBytes;
  // These are the offsets no field covers. EncodeNew would leave 0 there, but Encode must keep the
  // 0xAA filler.
  for (int i : {38, 39, 48, 49, 50, 51}) want[i] = 0xAA;
  EXPECT_EQ(buf, want);
}

// Uses the limits of the integer kinds and a text that fills its field. Tags are not compared,
// since the sample's first one is cut when written.
TEST(RecordLayout, RoundTripOfEdgeValues) {
  Sample in = MakeSample();
  in.speed = -32768;
  in.total = INT32_MIN;
  in.ratio = -0.25f;
  // Exactly the 8 bytes of the field, so there is no padding to trim and no room for a terminator.
  in.name = "12345678";
  in.flag = false;
  in.flag1 = true;
  in.counters = {32767, -32768, -1};
  in.longs = {INT32_MAX, INT32_MIN};
  Bytes bytes = EncodeNew(Sample::Layout(), in);
  // -0.25 is -1 times 2 to the power -2, which is 0xBE800000 as a single; the low byte is stored
  // first.
  EXPECT_EQ((Bytes(bytes.begin() + 6, bytes.begin() + 10)), (Bytes{0x00, 0x00, 0x80, 0xBE}));
  EXPECT_EQ(bytes[20], 0xFF);
  Sample out;
  ASSERT_TRUE(Decode(Sample::Layout(), bytes, out));
  EXPECT_EQ(out.speed, in.speed);
  EXPECT_EQ(out.total, in.total);
  EXPECT_EQ(out.ratio, in.ratio);
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.flag, in.flag);
  EXPECT_EQ(out.flag1, in.flag1);
  EXPECT_EQ(out.counters, in.counters);
  EXPECT_EQ(out.longs, in.longs);
}

TEST(RecordScalars, TextPaddingTrimAndCut) {
  struct Case {
    std::string in;
    size_t width;
    std::string bytes;  // as written
    std::string back;   // as read again
  } cases[] = {
      {"", 4, "    ", ""},
      {"AB", 4, "AB  ", "AB"},
      {"ABCD", 4, "ABCD", "ABCD"},
      {"ABCDEF", 4, "ABCD", "ABCD"},
      {"  X ", 6, "  X   ", "  X"},  // leading blanks stay
  };
  for (const Case& c : cases) {
    // Filled with zeros so that the expected blanks can only come from PutText.
    Bytes buf(c.width, 0);
    PutText(buf.data(), c.width, c.in);
    // Built from the whole buffer, so the padding is compared too.
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.bytes) << c.in;
    EXPECT_EQ(GetText(buf.data(), c.width), c.back) << c.in;
  }
  const uint8_t nuls[4] = {0, 0, 0, 0};
  EXPECT_EQ(GetText(nuls, 4), "");
}

TEST(RecordScalars, NumbersAgainstBytes) {
  // 0x12345678 has four different bytes, so any wrong byte order shows up; the negative values
  // check the sign.
  struct Case {
    int32_t v;
    Bytes le;
  } i32s[] = {{0, {0, 0, 0, 0}}, {-1, {0xFF, 0xFF, 0xFF, 0xFF}}, {1, {1, 0, 0, 0}},
              {-2, {0xFE, 0xFF, 0xFF, 0xFF}}, {0x12345678, {0x78, 0x56, 0x34, 0x12}}};
  for (const Case& c : i32s) {
    Bytes b(4);
    PutI32(b.data(), c.v);
    EXPECT_EQ(b, c.le) << c.v;
    EXPECT_EQ(GetI32(c.le.data()), c.v);
  }
  // -300 is 0xFED4 in 16 bits and 258 is 0x0102, so both reveal swapped bytes.
  struct Case16 {
    int16_t v;
    Bytes le;
  } i16s[] = {{-1, {0xFF, 0xFF}}, {-300, {0xD4, 0xFE}}, {258, {0x02, 0x01}}};
  for (const Case16& c : i16s) {
    Bytes b(2);
    PutI16(b.data(), c.v);
    EXPECT_EQ(b, c.le) << c.v;
    EXPECT_EQ(GetI16(c.le.data()), c.v);
  }
  struct CaseF {
    float v;
    Bytes le;
  } singles[] = {{1.5f, {0, 0, 0xC0, 0x3F}}, {-0.25f, {0, 0, 0x80, 0xBE}}, {0.0f, {0, 0, 0, 0}}};
  for (const CaseF& c : singles) {
    Bytes b(4);
    PutSingle(b.data(), c.v);
    EXPECT_EQ(b, c.le) << c.v;
    EXPECT_EQ(GetSingle(c.le.data()), c.v);
  }
}

// Supplies members of several kinds for the faulty layouts below. A layout need not mention every
// member.
struct Two {
  int16_t a = 0;
  int32_t b = 0;
  std::string s;
  std::vector<int16_t> v;
  bool f = false;
};

// Each layout has a single fault, because Validate stops at the first one. In "overlap-vec" the
// three 2-byte elements end at 6, past the next field's offset 4.
TEST(RecordLayout, ValidateFindsFaults) {
  struct Case {
    Layout<Two> layout;
    std::string expect;  // a piece of the message, "" for valid
  } cases[] = {
      {{"ok", 10, {{"a", 0, 2, &Two::a}, {"b", 2, 4, &Two::b}, {"s", 6, 4, &Two::s}}}, ""},
      {{"overlap", 10, {{"a", 0, 2, &Two::a}, {"b", 1, 4, &Two::b}}}, "a and b overlap"},
      {{"overlap-vec", 10, {{"v", 0, 2, &Two::v, 3}, {"a", 4, 2, &Two::a}}}, "v and a overlap"},
      {{"outside", 10, {{"s", 6, 5, &Two::s}}}, "past the record size"},
      {{"vec-outside", 10, {{"v", 4, 2, &Two::v, 4}}}, "past the record size"},
      {{"width", 10, {{"b", 0, 2, &Two::b}}}, "i32 needs width 4"},
      {{"bool", 10, {{"f", 0, 4, &Two::f}}}, "bool needs width 1 or 2"},
      {{"count", 10, {{"v", 0, 2, &Two::v, 0}}}, "count must be at least 1"},
      {{"zero", 0, {}}, "record size is 0"},
  };
  for (const Case& c : cases) {
    std::string got = Validate(c.layout);
    // An empty expectation needs its own comparison: find("") succeeds in any string, so the
    // search below would accept every message.
    if (c.expect.empty()) {
      EXPECT_EQ(got, "") << c.layout.name;
    } else {
      EXPECT_NE(got.find(c.expect), std::string::npos) << c.layout.name << ": " << got;
    }
  }
}

TEST(RecordLayout, FieldOutsideTheBufferIsAProgrammingErrorNotACorruption) {
  // The field ends at 2 + 4 = 6, past the 4-byte record.
  Layout<Two> bad{"bad", 4, {{"b", 2, 4, &Two::b}}};
  // As long as the layout's record size, so Decode gets past its short-input test and must throw
  // instead of returning false.
  Bytes buf(4, 0);
  EXPECT_THROW(Encode(bad, Two{}, buf), std::logic_error);
  Two t;
  EXPECT_THROW(Decode(bad, buf, t), std::logic_error);
}

}  // namespace
}  // namespace quorim::rec
