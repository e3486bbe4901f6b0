#include "platform/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorim::rec {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// 8-byte record: i16 at 0, s4 at 2, bytes 6..7 reserved.
struct Small {
  int16_t n = 0;
  std::string s;
  static const rec::Layout<Small>& Layout() {
    static const rec::Layout<Small> l{"Small", 8, {
        {"n", 0, 2, &Small::n},
        {"s", 2, 4, &Small::s},
    }};
    return l;
  }
};

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-recfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/SMALL.DAT";
  }
  void TearDown() override { fs::remove_all(dir_); }

  Bytes Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void SetContents(const Bytes& b) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  std::string dir_;
  std::string path_;
};

TEST_F(RecordFileTest, OpenModesAndCreation) {
  RecordFile f;
  IoStatus s = f.Open(path_, 8, Access::kReadWrite);
  EXPECT_EQ(s.error, ENOENT);
  EXPECT_NE(s.message.find("SMALL.DAT"), std::string::npos);
  ASSERT_TRUE(f.Open(path_, 8, Access::kReadWrite, Create::kIfMissing));
  EXPECT_EQ(f.Count(), 0);

  RecordFile ro;
  ASSERT_TRUE(ro.Open(path_, 8, Access::kRead));
  Bytes rec(8, 1);
  EXPECT_EQ(ro.WriteRaw(1, rec).error, EBADF);
  int64_t n = 0;
  EXPECT_EQ(ro.AppendRaw(rec, n).error, EBADF);
  EXPECT_EQ(ro.Count(), 0);
  EXPECT_EQ(ro.ReadRaw(1, rec).error, ERANGE);
}

TEST_F(RecordFileTest, AppendNumbersFromOneAndTypedRoundTrip) {
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 8, Access::kReadWrite, Create::kIfMissing));
  for (int i = 1; i <= 3; ++i) {
    IoStatus s;
    EXPECT_EQ(f.Append(Small{static_cast<int16_t>(-i), "R" + std::to_string(i)}, &s), i)
        << s.message;
  }
  EXPECT_EQ(f.Count(), 3);
  EXPECT_EQ(Contents(), (Bytes{0xFF, 0xFF, 'R', '1', ' ', ' ', 0, 0,  //
                               0xFE, 0xFF, 'R', '2', ' ', ' ', 0, 0,  //
                               0xFD, 0xFF, 'R', '3', ' ', ' ', 0, 0}));
  Small r;
  ASSERT_TRUE(f.Read(2, r));
  EXPECT_EQ(r.n, -2);
  EXPECT_EQ(r.s, "R2");
  EXPECT_EQ(f.Read(0, r).error, ERANGE);
  EXPECT_EQ(f.Read(4, r).error, ERANGE);
}

TEST_F(RecordFileTest, RewriteKeepsReservedBytesNewRecordGetsZeros) {
  SetContents({1, 0, 'O', 'L', 'D', ' ', 0xAA, 0xBB});
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 8, Access::kReadWrite));
  ASSERT_TRUE(f.Write(1, Small{2, "NEW"}));
  ASSERT_TRUE(f.Write(2, Small{3, "TWO"}));
  EXPECT_EQ(Contents(), (Bytes{2, 0, 'N', 'E', 'W', ' ', 0xAA, 0xBB,  //
                               3, 0, 'T', 'W', 'O', ' ', 0, 0}));
}

TEST_F(RecordFileTest, TypedRewriteNeedsReadWrite) {
  SetContents(Bytes(8, 0));
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 8, Access::kWrite));
  EXPECT_EQ(f.Write(1, Small{1, "X"}).error, EBADF);
  EXPECT_TRUE(f.Write(2, Small{1, "X"}));  // a new record needs no read
  EXPECT_EQ(f.Count(), 2);
}

TEST_F(RecordFileTest, WritingPastTheEndExtendsWithZeroRecords) {
  SetContents({9, 9, 9, 9, 9, 9, 9, 9});
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 8, Access::kReadWrite));
  Bytes rec = {4, 4, 4, 4, 4, 4, 4, 4};
  ASSERT_TRUE(f.WriteRaw(4, rec));
  Bytes want(32, 0);
  std::fill(want.begin(), want.begin() + 8, uint8_t{9});
  std::fill(want.begin() + 24, want.end(), uint8_t{4});
  EXPECT_EQ(Contents(), want);
  EXPECT_EQ(f.Count(), 4);
}

TEST_F(RecordFileTest, FillerNeverLandsOnARecordAppendedMeanwhile) {
  SetContents(Bytes(16, 1));  // two records
  RecordFile mine, other;
  ASSERT_TRUE(mine.Open(path_, 8, Access::kReadWrite));
  ASSERT_TRUE(other.Open(path_, 8, Access::kReadWrite));
  bool once = false;
  mine.SetBeforeFillForTest([&] {
    if (once) return;
    once = true;
    int64_t n = 0;
    ASSERT_TRUE(other.AppendRaw(Bytes(8, 7), n));  // lands as record 3
    EXPECT_EQ(n, 3);
  });
  ASSERT_TRUE(mine.WriteRaw(5, Bytes(8, 5)));
  Bytes rec(8);
  ASSERT_TRUE(mine.ReadRaw(3, rec));
  EXPECT_EQ(rec, Bytes(8, 7));
  ASSERT_TRUE(mine.ReadRaw(4, rec));
  EXPECT_EQ(rec, Bytes(8, 0));
  ASSERT_TRUE(mine.ReadRaw(5, rec));
  EXPECT_EQ(rec, Bytes(8, 5));
  EXPECT_EQ(Contents().size() % 8, 0u);
}

TEST_F(RecordFileTest, CutShortLastRecordIsAnErrorForThatRecordOnly) {
  SetContents({1, 0, 'A', ' ', ' ', ' ', 0, 0, 2, 0, 'B'});  // 1 3/8 records
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 8, Access::kReadWrite));
  EXPECT_EQ(f.Count(), 2);
  Small r;
  ASSERT_TRUE(f.Read(1, r));
  EXPECT_EQ(r.s, "A");
  Bytes raw(8, 0xEE);
  IoStatus s = f.ReadRaw(2, raw);
  EXPECT_EQ(s.error, EBADMSG);
  EXPECT_EQ(raw, (Bytes{2, 0, 'B', 0, 0, 0, 0, 0}));
  r.s = "UNTOUCHED";
  EXPECT_EQ(f.Read(2, r).error, EBADMSG);
  EXPECT_EQ(r.s, "UNTOUCHED");

  // An append completes the cut-short record with zeros and lands after it.
  EXPECT_EQ(f.Append(Small{3, "C"}), 3);
  EXPECT_EQ(Contents().size(), 24u);
  ASSERT_TRUE(f.ReadRaw(2, raw));
  EXPECT_EQ(raw, (Bytes{2, 0, 'B', 0, 0, 0, 0, 0}));
}

TEST_F(RecordFileTest, RewriteOfACutShortRecordCompletesIt) {
  SetContents({5, 0, 'A', 'B', 0x11});
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 8, Access::kReadWrite));
  ASSERT_TRUE(f.Write(1, Small{6, "CD"}));
  EXPECT_EQ(Contents(), (Bytes{6, 0, 'C', 'D', ' ', ' ', 0, 0}));
}

TEST_F(RecordFileTest, LayoutOfTheWrongSizeIsRefused) {
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, 10, Access::kReadWrite, Create::kIfMissing));
  IoStatus s;
  EXPECT_EQ(f.Append(Small{}, &s), 0);
  EXPECT_EQ(s.error, EINVAL);
  EXPECT_EQ(f.Count(), 0);
}

}  // namespace
}  // namespace quorim::rec
