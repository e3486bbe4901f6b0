/*
 * Checks the file functions against real files in a fresh directory under /tmp, made and removed
 * by the fixture for each test. Failures that a real disk will not give on demand come from
 * FileOps subclasses installed with SetFileOpsForTest. That pointer is process-wide and not owned,
 * so it is reset before the object behind it goes out of scope. Tests then compare contents, modes
 * and the directory listing, where a leftover temporary would show up.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorim {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorim-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early, possibly with its local ops object still installed;
    // resetting here keeps the next test from calling a dead object.
    SetFileOpsForTest(nullptr);
    fs::remove_all(dir_);
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, std::string_view data) const {
    std::ofstream(P(name), std::ios::binary) << data;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted to compare with fixed lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir_;
};

TEST_F(FilesTest, SizeTest) {
  Put("EMPTY", "");
  Put("FIVE", "12345");
  fs::create_directory(P("DIR"));
  EXPECT_EQ(FileSize(P("MISSING")), -1);
  EXPECT_EQ(FileSize(P("NODIR/MISSING")), -1);
  EXPECT_EQ(FileSize(P("EMPTY")), 0);
  EXPECT_EQ(FileSize(P("FIVE")), 5);
  EXPECT_EQ(FileSize(P("DIR")), -1);
  // Past 4 GiB (a sparse file, no real space used).
  int fd = ::open(P("BIG").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 5 << 30 is 5368709120; cut to 32 bits it would read as 1 GiB, so the check below fails if the
  // size is narrowed anywhere.
  ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
  ::close(fd);
  EXPECT_EQ(FileSize(P("BIG")), 5LL << 30);
}

TEST_F(FilesTest, SharedOpensWithExplicitModes) {
  File f;
  IoStatus s = OpenShared(P("NEW.DAT"), Access::kReadWrite, Create::kNo, f);
  EXPECT_EQ(s.error, ENOENT);
  EXPECT_FALSE(f.is_open());
  ASSERT_TRUE(OpenShared(P("NEW.DAT"), Access::kReadWrite, Create::kIfMissing, f));
  File reader, writer;
  ASSERT_TRUE(OpenShared(P("NEW.DAT"), Access::kRead, Create::kNo, reader));
  ASSERT_TRUE(OpenShared(P("NEW.DAT"), Access::kWrite, Create::kNo, writer));
  const uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_TRUE(WriteAt(writer.fd(), 0, abc, "NEW.DAT"));
  // The descriptor was opened for reading only, so pwrite refuses it with EBADF.
  EXPECT_EQ(WriteAt(reader.fd(), 0, abc, "NEW.DAT").error, EBADF);
  uint8_t got[8];
  size_t n = 0;
  // Asking for 8 bytes from offset 1 of a 3-byte file gives 2, and reaching the end is still
  // success.
  ASSERT_TRUE(ReadAt(f.fd(), 1, got, n, "NEW.DAT"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), n), "bc");
  EXPECT_EQ(::fcntl(f.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  int raw = f.fd();
  File moved = std::move(f);
  // Reading f after the move is intended: File promises that a moved-from object holds -1.
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(moved.fd(), raw);
  moved.Close();
  // fcntl fails on a number that is no longer open, which shows that Close really closed it.
  // Nothing may be opened between the two lines, as the number could be reused.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

TEST_F(FilesTest, ConcurrentAppendersNeverInterleave) {
  constexpr int kWriters = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      // Every thread opens the file itself, so the appends meet through O_APPEND and not through a
      // shared descriptor.
      File f;
      ASSERT_TRUE(OpenForAppend(P("BBS.LOG"), f));
      // One repeated letter per writer makes mixing visible: a line of the wrong length or with a
      // second letter means two appends ran into each other.
      std::string line = std::string(200, static_cast<char>('A' + w)) + "\r\n";
      for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(AppendOnce(f.fd(), {reinterpret_cast<const uint8_t*>(line.data()), line.size()},
                               "BBS.LOG"));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(P("BBS.LOG"), lines));
  // 4 writers times 300 lines is 1200, so a lost append shows here.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
  for (const std::string& l : lines) {
    ASSERT_EQ(l.size(), 200u);
    EXPECT_EQ(l.find_first_not_of(l[0]), std::string::npos);
  }
}

TEST_F(FilesTest, RewriteReplacesWholeAndKeepsOrSetsTheMode) {
  ASSERT_TRUE(RewriteFile(P("NEW.CFG"), "first"));
  EXPECT_EQ(Get("NEW.CFG"), "first");
  // 0640 differs from what a new file gets under a common umask, so the check after the next
  // rewrite shows the mode was copied from the old file.
  ASSERT_EQ(::chmod(P("NEW.CFG").c_str(), 0640), 0);
  ASSERT_TRUE(RewriteFile(P("NEW.CFG"), "second, longer"));
  EXPECT_EQ(Get("NEW.CFG"), "second, longer");
  EXPECT_EQ(fs::status(P("NEW.CFG")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(RewriteFile(P("MAIN.CFG"), "secret", 0600));
  EXPECT_EQ(fs::status(P("MAIN.CFG")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(), (std::vector<std::string>{"MAIN.CFG", "NEW.CFG"}));  // no temporaries
  // The missing directory is noticed when the temporary is created, since that goes beside the
  // target.
  EXPECT_EQ(RewriteFile(P("NODIR/X.CFG"), "x").error, ENOENT);
}

// Fails one stage of a rewrite; a failing write first writes half.
class FailingOps : public FileOps {
 public:
  enum Stage { kWrite, kFsync, kRename } stage;
  explicit FailingOps(Stage s) : stage(s) {}
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (stage != kWrite) return FileOps::Write(fd, data, size);
    // Half is written first to exercise the resume path: of 1000 bytes 500 go out, WriteAll asks
    // for the other 500 and gets ENOSPC. A write of one byte fails straight away.
    if (!wrote_half_ && size > 1) {
      wrote_half_ = true;
      return FileOps::Write(fd, data, size / 2);
    }
    errno = ENOSPC;
    return -1;
  }
  int Fsync(int fd) override {
    if (stage != kFsync) return FileOps::Fsync(fd);
    errno = EIO;
    return -1;
  }
  int Rename(const char* from, const char* to) override {
    if (stage != kRename) return FileOps::Rename(from, to);
    errno = EXDEV;
    return -1;
  }

 private:
  bool wrote_half_ = false;
};

TEST_F(FilesTest, FailedRewriteLeavesTheOldFileWhole) {
  struct Case {
    FailingOps::Stage stage;
    int error;
  } cases[] = {{FailingOps::kWrite, ENOSPC}, {FailingOps::kFsync, EIO}, {FailingOps::kRename, EXDEV}};
  // Each case stops the rewrite at a different step, and after each one the old text must be
  // intact and the directory must hold no temporary.
  for (const Case& c : cases) {
    Put("USERFILE.DAT", "the old contents");
    FailingOps ops(c.stage);
    SetFileOpsForTest(&ops);
    // The new data differs from the old in both length and content, so a partial overwrite could
    // not pass as the old file.
    IoStatus s = RewriteFile(P("USERFILE.DAT"), std::string(1000, 'n'));
    SetFileOpsForTest(nullptr);
    EXPECT_EQ(s.error, c.error) << s.message;
    EXPECT_EQ(Get("USERFILE.DAT"), "the old contents") << s.message;
    EXPECT_EQ(Names(), std::vector<std::string>{"USERFILE.DAT"}) << s.message;
  }
}

// The directory flush after the rename: EIO is reported (the new name may
// not survive a crash), a file system that cannot flush a directory is not.
TEST_F(FilesTest, AFailedDirectoryFlushIsReported) {
  class FailSecondFsync : public FileOps {
   public:
    int err;
    int calls = 0;
    explicit FailSecondFsync(int e) : err(e) {}
    int Fsync(int fd) override {
      // A rewrite flushes twice, first the temporary and then the directory, so failing the second
      // call hits only the directory. The comma expression sets errno and then returns -1.
      if (++calls == 2) return errno = err, -1;
      return FileOps::Fsync(fd);
    }
  };
  for (int err : {EIO, EINVAL}) {
    FailSecondFsync ops(err);
    SetFileOpsForTest(&ops);
    IoStatus s = RewriteFile(P("MAIN.CFG"), "new");
    SetFileOpsForTest(nullptr);
    // EIO must come back to the caller while EINVAL counts as success; in both cases the rename
    // has happened, so the new contents are expected.
    EXPECT_EQ(s.error, err == EIO ? EIO : 0) << s.message;
    EXPECT_EQ(Get("MAIN.CFG"), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"MAIN.CFG"});
  }
}

TEST_F(FilesTest, TemporaryNamesAreKnownByTheirForm) {
  struct Case {
    const char* entry;
    bool ours;
    const char* base;
    // The accepted rows cover a dotted base and the "-old" ending. ".profile" fails because its
    // only dot is the leading one, and the others lack a pid, use upper-case hex or do not start
    // with a dot.
    pid_t pid;
  } cases[] = {
      {".MAIN.CFG.1a2b-30f00", true, "MAIN.CFG", 0x1a2b},
      {".NET.1.ff-1-old", true, "NET.1", 0xff},
      {".profile", false, "", 0},
      {".MAIN.CFG.1a2b30f00", false, "", 0},   // no pid part
      {".MAIN.CFG.-30f00", false, "", 0},
      {".MAIN.CFG.1A2B-30F00", false, "", 0},  // we write lower-case hex
      {"MAIN.CFG.1a2b-30f00", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string base;
    pid_t pid = 0;
    EXPECT_EQ(IsTemporaryName(c.entry, &base, &pid), c.ours) << c.entry;
    if (c.ours) {
      EXPECT_EQ(base, c.base) << c.entry;
      EXPECT_EQ(pid, c.pid) << c.entry;
    }
  }
  // A rewrite's own temporary has that form while it exists.
  class Peek : public FileOps {
   public:
    std::string seen;
    int Rename(const char* from, const char* to) override {
      // The source of the rename is the temporary's full path, caught here because it is gone once
      // RewriteFile returns.
      seen = from;
      return FileOps::Rename(from, to);
    }
  } peek;
  SetFileOpsForTest(&peek);
  ASSERT_TRUE(RewriteFile(P("X.CFG"), "x"));
  SetFileOpsForTest(nullptr);
  std::string base;
  pid_t pid = 0;
  // IsTemporaryName takes a bare entry name, so the directory part is cut off first. This ties the
  // parser to the names the writer really makes.
  ASSERT_TRUE(IsTemporaryName(peek.seen.substr(peek.seen.rfind('/') + 1), &base, &pid)) << peek.seen;
  EXPECT_EQ(base, "X.CFG");
  EXPECT_EQ(pid, getpid());
}

TEST_F(FilesTest, ShortAppendIsAnError) {
  FailingOps ops(FailingOps::kWrite);
  File f;
  ASSERT_TRUE(OpenForAppend(P("Q.LOG"), f));
  SetFileOpsForTest(&ops);
  const uint8_t line[] = {'a', 'b', 'c', 'd'};
  // The seam writes 2 of the 4 bytes and returns 2 without an error; AppendOnce must report that
  // instead of sending the rest.
  EXPECT_FALSE(AppendOnce(f.fd(), line, "Q.LOG"));
}

TEST_F(FilesTest, FreeSpaceIn64Bits) {
  int64_t free_bytes = -1;
  ASSERT_TRUE(FreeDiskBytes(dir_, free_bytes));
  struct statvfs v;
  ASSERT_EQ(::statvfs(dir_.c_str(), &v), 0);
  int64_t want = static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
  // Other writers may change it a little between the two calls.
  EXPECT_NEAR(static_cast<double>(free_bytes), static_cast<double>(want), 64.0 * 1024 * 1024);
  EXPECT_GT(free_bytes, 0);
  // The path must exist, because statvfs looks up the file system through it.
  EXPECT_EQ(FreeDiskBytes(P("missing"), free_bytes).error, ENOENT);
}

struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

// One table feeds SplitLines, ReadTextLines and TextLineReader, so a difference between their line
// rules fails a named case. The long lines exceed the 65536-byte chunk, so a single line has to be
// joined from several reads.
std::vector<LineCase> LineCases() {
  return {
      {"empty", "", {}},
      {"crlf", "ONE\r\nTWO\r\n", {"ONE", "TWO"}},
      {"lf", "ONE\nTWO\n", {"ONE", "TWO"}},
      {"no final end", "ONE\r\nTWO", {"ONE", "TWO"}},
      {"final cr only", "ONE\r\nTWO\r", {"ONE", "TWO"}},
      {"blank lines kept", "\r\n\nX\n", {"", "", "X"}},
      {"mixed", "A\nB\r\nC", {"A", "B", "C"}},
      {"inner cr kept", "A\rB\n", {"A\rB"}},
      {"ctrl-z ends", "A\r\nB\r\n\x1a", {"A", "B"}},
      {"ctrl-z cuts", "A\r\nB\x1aJUNK\r\n", {"A", "B"}},
      {"long line across reads",
       std::string(70000, 'x') + "\r\n" + std::string(100000, 'y') + "\r\nz",
       {std::string(70000, 'x'), std::string(100000, 'y'), "z"}},
  };
}

TEST_F(FilesTest, TextLinesTakeCrLfLfAndAMissingFinalEnd) {
  for (const LineCase& c : LineCases()) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << c.name;
    Put("T.TXT", c.text);
    std::vector<std::string> whole;
    ASSERT_TRUE(ReadTextLines(P("T.TXT"), whole)) << c.name;
    EXPECT_EQ(whole, c.lines) << c.name;
    TextLineReader r;
    ASSERT_TRUE(r.Open(P("T.TXT"))) << c.name;
    std::vector<std::string> streamed;
    for (std::string line; r.Next(line);) streamed.push_back(line);
    // Next returns false both at the end and on an error, so the status is checked to tell a full
    // read from one cut short.
    EXPECT_TRUE(r.status()) << c.name;
    EXPECT_EQ(streamed, c.lines) << c.name;
  }
}

TEST_F(FilesTest, CrLfSplitAcrossReadsIsOneLineEnd) {
  // The CR is the last byte of the first read, the LF the first of the next.
  std::string text = std::string(65536, 'a');
  // The first read ends in the CR at index 65535 with no LF in sight. The next brings the LF at
  // 65536, and Next must then look back across the join to drop the CR, leaving 65535 letters.
  text[65535] = '\r';
  text += "\nnext\r\n";
  Put("S.TXT", text);
  TextLineReader r;
  ASSERT_TRUE(r.Open(P("S.TXT")));
  std::string line;
  ASSERT_TRUE(r.Next(line));
  EXPECT_EQ(line, std::string(65535, 'a'));
  ASSERT_TRUE(r.Next(line));
  EXPECT_EQ(line, "next");
  // The final line end must not produce an extra empty line.
  EXPECT_FALSE(r.Next(line));
}

TEST_F(FilesTest, ReadingMissingFilesReportsENOENT) {
  // Old text in out shows that ReadFile clears it even when the open fails.
  std::string out = "stale";
  EXPECT_EQ(ReadFile(P("NONE"), out).error, ENOENT);
  EXPECT_EQ(out, "");
  TextLineReader r;
  EXPECT_EQ(r.Open(P("NONE")).error, ENOENT);
  std::string line;
  // After a failed Open the reader has no descriptor, and Next must return false without reading.
  EXPECT_FALSE(r.Next(line));
  Put("SOME", "abc");
  ASSERT_TRUE(ReadFile(P("SOME"), out));
  EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace quorim
