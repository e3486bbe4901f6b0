/*
 * Exercises the result-line text in both directions and the log object that appends it to disk.
 * The line tests pass single strings through FormatTransferLogLine and ParseTransferLogLine; the
 * file tests write through TransferLog, then look at the file, the lines kept in memory or the
 * error reporter. Make builds the records for both groups.
 */
#include "xfer/transfer_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorim::xfer {
namespace {

// Leaves bps, flows and tail as TransferLogLine starts them; the golden texts show 38400, 0 and 0
// in those places.
TransferLogLine Make(char code, int64_t size, int64_t cps, int64_t errors, int64_t block,
                     const std::string& path) {
  TransferLogLine l;
  l.code = code;
  l.size = size;
  l.cps = cps;
  l.errors = errors;
  l.block = block;
  l.path = path;
  return l;
}

TEST(TransferLogLine, GoldenLinesParseBack) {
  struct Case {
    TransferLogLine line;
    std::string text;
  };
  // The values sit at the column edges. Size is padded to six places: 999999 fills them and
  // 1000000 pushes the rest right. Errors have three places, and 1000 overflows them as "%1000",
  // which must still read back as 1000.
  const Case cases[] = {
      // The documented example: 12345 bytes, 1234 cps, 0 errors, 128-byte blocks.
      {Make('R', 12345, 1234, 0, 128, "C:\\IN\\FILE.ZIP"),
       "R  12345 38400 bps 1234 cps   0 errors     0  128 C:\\IN\\FILE.ZIP 0\r\n"},
      {Make('Z', 999999, 5000, 3, 1024, "/srv/bbs/in/a.zip"),
       "Z 999999 38400 bps 5000 cps   3 errors     0 1024 /srv/bbs/in/a.zip 0\r\n"},
      {Make('z', 1000000, 9999, 0, 512, "/out/B.ZIP"),
       "z 1000000 38400 bps 9999 cps   0 errors     0  512 /out/B.ZIP 0\r\n"},
      // 10 MB and more: the field widens; no "%", so blank-split readers read it.
      {Make('Z', 123456789, 1, 1000, 1024, "/in/big file.bin"),
       "Z 123456789 38400 bps    1 cps %1000 errors     0 1024 /in/big file.bin 0\r\n"},
      {Make('S', 0, 0, 0, 1024, "x"), "S      0 38400 bps    0 cps   0 errors     0 1024 x 0\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTransferLogLine(c.line), c.text);
    auto back = ParseTransferLogLine(c.text);
    // Stops here on a failed parse, since the checks below dereference the optional.
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(back->code, c.line.code);
    EXPECT_EQ(back->size, c.line.size);
    EXPECT_EQ(back->bps, 38400);
    EXPECT_EQ(back->cps, c.line.cps);
    EXPECT_EQ(back->errors, c.line.errors);
    EXPECT_EQ(back->block, c.line.block);
    EXPECT_EQ(back->path, c.line.path);
  }
}

TEST(TransferLogLine, ParserTakesOtherWritersAndRejectsJunk) {
  // A DSZ line with a different tail and LF only.
  auto l = ParseTransferLogLine("Z  46532 19200 bps 1851 cps   0 errors    57 1024 FILE.ZIP -1\n");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->size, 46532);
  EXPECT_EQ(l->bps, 19200);
  EXPECT_EQ(l->flows, 57);
  EXPECT_EQ(l->path, "FILE.ZIP");
  EXPECT_EQ(l->tail, -1);
  // In order: no text, no fields, a size that is not a number, a line that ends before the path,
  // and a code of two characters.
  for (const char* bad : {"", "garbage", "Z x 38400 bps 1 cps 0 errors 0 1024 F 0",
                          "Z 1 38400 bps 1 cps 0 errors 0 1024", "ZZ 1 38400 bps 1 cps 0 errors 0 1 F 0"})
    EXPECT_FALSE(ParseTransferLogLine(bad)) << bad;
}

TEST(TransferLog, AppendsCappedLinesAndSkipsWithoutPath) {
  auto dir = std::filesystem::temp_directory_path() / ("txylog" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "dsz.log").string();
  {
    // The inner scope destroys the log before the file is read back.
    TransferLog log(path);
    log.Write(Make('z', 100, 20000, 0, 1024, "/a"));
    log.Write(Make('Z', 5, 10, 1, 1024, "/b"));
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto lines = ParseTransferLog(ss.str());
  ASSERT_EQ(lines.size(), 2u);
  // 20000 went in; the cps column has four places, so the value is held at 9999.
  EXPECT_EQ(lines[0].cps, 9999);
  EXPECT_EQ(lines[1].path, "/b");
  TransferLog none("");
  // With an empty path there is nothing to append to, yet Write succeeds and the line is still
  // kept in written().
  EXPECT_TRUE(none.Write(Make('z', 1, 1, 0, 1024, "/c")));
  EXPECT_EQ(none.written().size(), 1u);
  std::filesystem::remove_all(dir);
}

// A result line that cannot be appended is said, not lost in silence.
TEST(TransferLog, AFailedAppendIsReported) {
  TransferLog log("/nonexistent-dir-for-txy/dsz.log");
  std::vector<std::string> said;
  // Must be set before Write, which reports during the call.
  log.set_error_reporter([&](const std::string& m) { said.push_back(m); });
  EXPECT_FALSE(log.Write(Make('z', 1, 1, 0, 1024, "/c")));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("/nonexistent-dir-for-txy/dsz.log"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("No such file"), std::string::npos) << said[0];
}

}  // namespace
}  // namespace quorim::xfer
