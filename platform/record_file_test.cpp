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

// decision: User file journal.
// The journal: a 1048-byte record 4 crosses the first page boundary (at
// its byte 952). A writer killed there leaves the new bytes before the
// boundary and the old after; readers get the whole new record.
TEST_F(RecordFileTest, TheJournalMendsARecordAKilledWriterLeftTorn) {
  constexpr size_t kSize = 1048;
  const Bytes old_rec(kSize, 'o'), new_rec(kSize, 'n');
  RecordFile f;
  ASSERT_TRUE(f.Open(path_, kSize, Access::kReadWrite, Create::kIfMissing));
  f.EnableWriteJournal();
  for (int64_t n = 1; n <= 4; ++n) ASSERT_TRUE(f.WriteRaw(n, old_rec));
  ASSERT_TRUE(f.WriteRaw(4, new_rec));
  auto poke = [&](int64_t offset, const Bytes& bytes) {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  RecordFile reader;
  ASSERT_TRUE(reader.Open(path_, kSize, Access::kRead));
  reader.EnableWriteJournal();
  Bytes got(kSize);

  // Torn at the page boundary: read whole from the journal.
  poke(4096, Bytes(3 * kSize + kSize - 4096, 'o'));
  ASSERT_TRUE(reader.ReadRaw(4, got));
  EXPECT_EQ(got, new_rec);
  // Changed by other means (not the shape a killed write leaves): as it is.
  const Bytes other(kSize, 'x');
  poke(3 * kSize, other);
  ASSERT_TRUE(reader.ReadRaw(4, got));
  EXPECT_EQ(got, other);
  // A record grown past the end and cut at the page boundary.
  ASSERT_TRUE(f.WriteRaw(8, new_rec));  // crosses 8192 at its byte 856
  ASSERT_EQ(truncate(path_.c_str(), 8192), 0);
  EXPECT_EQ(reader.Count(), 8);
  ASSERT_TRUE(reader.ReadRaw(8, got));
  EXPECT_EQ(got, new_rec);
  // Without the journal the same record is cut short.
  RecordFile plain;
  ASSERT_TRUE(plain.Open(path_, kSize, Access::kRead));
  EXPECT_EQ(plain.ReadRaw(8, got).error, EBADMSG);
  // A journal slot cut short by a crash is not used: the record as stored.
  ASSERT_TRUE(f.WriteRaw(3, old_rec));
  poke(2 * kSize, Bytes(kSize, 'y'));
  ASSERT_EQ(truncate((path_ + ".JNL").c_str(), 2 * (kSize + 8) + 100), 0);
  ASSERT_TRUE(reader.ReadRaw(3, got));
  EXPECT_EQ(got, Bytes(kSize, 'y'));
  // A copy put in place of the file (a restored backup) is read as it is,
  // whatever the journal of the old file holds.
  ASSERT_TRUE(f.WriteRaw(4, new_rec));
  poke(4096, Bytes(3 * kSize + kSize - 4096, 'o'));
  fs::copy_file(path_, path_ + ".copy");
  fs::rename(path_ + ".copy", path_);
  RecordFile restored;
  ASSERT_TRUE(restored.Open(path_, kSize, Access::kRead));
  restored.EnableWriteJournal();
  ASSERT_TRUE(restored.ReadRaw(4, got));
  Bytes torn(kSize, 'o');
  std::fill(torn.begin(), torn.begin() + (4096 - 3 * kSize), uint8_t{'n'});
  EXPECT_EQ(got, torn);
}

// A record written with record locks waits for a reader holding the file,
// and a whole-file lock on the same object does not wait for itself.
TEST_F(RecordFileTest, RecordLocksExcludeTheWholeFileLocker) {
  RecordFile a, b;
  ASSERT_TRUE(a.Open(path_, 8, Access::kReadWrite, Create::kIfMissing));
  ASSERT_TRUE(b.Open(path_, 8, Access::kReadWrite));
  a.EnableRecordLocks();
  b.EnableRecordLocks();
  ASSERT_TRUE(a.WriteRaw(1, Bytes(8, 1)));
  ASSERT_TRUE(a.LockWhole());
  ASSERT_TRUE(a.WriteRaw(2, Bytes(8, 2)));  // no record lock of its own
  int fd = open(path_.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 8;
  fl.l_len = 8;
  EXPECT_NE(fcntl(fd, F_OFD_SETLK, &fl), 0);  // record 2 is held
  a.Close();
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  fl.l_type = F_UNLCK;
  fcntl(fd, F_OFD_SETLK, &fl);
  close(fd);
  Bytes got(8);
  ASSERT_TRUE(b.ReadRaw(2, got));
  EXPECT_EQ(got, Bytes(8, 2));
}

}  // namespace
}  // namespace quorim::rec
