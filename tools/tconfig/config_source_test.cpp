/*
 * Runs the configuration compiler through its public functions and compares what comes out with
 * known record bytes, dumped text and error lines. Small writers lay out the expected records by
 * hand, so a wrong offset in the compiler cannot hide behind the same mistake here. The compile
 * helper returns a map of file name to bytes, the form the dump function takes, which lets a test
 * chain compile, dump and compile again. Tests that care about file order, mode or errors call the
 * compiler directly, because the map drops them.
 */
#include "tools/tconfig/config_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/record.h"

namespace quorim::tconfig {
namespace {

// Uses EXPECT, not ASSERT, because a fatal gtest check cannot sit in a function that returns a
// value; after a failed compile the caller still gets a map.
std::map<std::string, std::string> Compile(std::string_view text) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  EXPECT_TRUE(CompileSource(text, out, errors))
      << (errors.empty() ? "" : FormatError(errors.front()));
  std::map<std::string, std::string> files;
  for (const auto& f : out) files[f.name] = f.bytes;
  return files;
}

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// not a failure here.
std::string DefaultSource() {
  std::ifstream in(std::string(QUORIM_SOURCE_DIR) + "/dist/quorim.conf", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Pads with blanks and cuts at width; b must already reach off + width.
void Text(std::string& b, size_t off, size_t width, std::string_view s) {
  for (size_t i = 0; i < width; ++i) b[off + i] = i < s.size() ? s[i] : ' ';
}
void I16(std::string& b, size_t off, int v) {
  b[off] = static_cast<char>(v & 0xff);
  b[off + 1] = static_cast<char>((v >> 8) & 0xff);
}
// Low byte first: 115200 is 0x0001C200, stored as 00 C2 01 00.
void I32(std::string& b, size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST(ConfigSource, DefaultSourceCompilesIntoTheRecordFiles) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  ASSERT_TRUE(CompileSource(DefaultSource(), out, errors))
      << (errors.empty() ? "" : FormatError(errors.front()));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "MAIN.CFG");
  EXPECT_EQ(out[0].bytes.size(), 372u);
  EXPECT_EQ(out[0].mode, 0600u);  // holds the two sysop passwords
  EXPECT_EQ(out[1].name, "channelx.cfg");
  EXPECT_EQ(out[1].bytes.size(), 2 * 204u);
  EXPECT_EQ(out[2].name, "COLOR.CFG");
  EXPECT_EQ(out[2].bytes.size(), 210u);
}

// Expected bytes written from the record tables' offsets, not from the code.
TEST(ConfigSource, BytesMatchHandWrittenRecords) {
  auto files = Compile(
      "# a board\n"
      "[main]\r\n"
      "systemName = Test Board\n"
      "sysopName = \"  Lead Blanks\"\n"
      "inactivitySeconds = 300\n"
      "newUserPassword = NEWBIE\n"
      "channels = 2\n"
      "downloadRatio = 2.5\n"
      "answerRings = 3\n"
      "sysopKeysLocalOnly = -1\n"
      "[channel 2]\n"
      "init1 = ATZ{\n"
      "answerCommand = ATA{\n"
      "lockedSpeed = 115200\n"
      "flowControl = 1\n"
      "comPort = 2\n"
      "minimumSpeed = 2400\n"
      "[colors]\n"
      "1 = 1 7 0\n"
      "35 = 0 3 4\n");
  std::string main(372, '\0');
  // Text fields left out of the source are blanks while numbers stay zero, so every text range is
  // blanked before the given values go in.
  for (auto [off, w] : {std::pair{0, 40}, {40, 40}, {84, 24}, {135, 6}, {143, 12}, {161, 8},
                        {169, 16}, {205, 5}, {212, 5}, {217, 5}, {318, 6}})
    Text(main, off, w, "");
  Text(main, 0, 40, "Test Board");
  Text(main, 40, 40, "  Lead Blanks");
  I32(main, 80, 300);
  Text(main, 161, 8, "NEWBIE");
  I16(main, 210, 2);
  // 2.5 is 1.25 * 2^1: exponent 127 + 1 = 128 and fraction 0.25 give 0x40200000.
  I32(main, 250, 0x40200000);  // 2.5 as IEEE single
  I16(main, 332, 3);
  I16(main, 370, -1);
  EXPECT_EQ(files["MAIN.CFG"], main);

  std::string channels(2 * 204, '\0');
  // The source names only channel 2, yet record 1 must exist, blank, so that channel n stays at (n
  // - 1) * 204.
  for (size_t base : {0u, 204u})
    for (auto [off, w] : {std::pair{0, 40}, {40, 40}, {80, 40}, {120, 20}, {140, 20}, {160, 20}})
      Text(channels, base + off, w, "");
  Text(channels, 204 + 0, 40, "ATZ{");
  Text(channels, 204 + 120, 20, "ATA{");
  I32(channels, 204 + 180, 115200);
  I16(channels, 204 + 186, 1);
  I16(channels, 204 + 188, 2);
  I32(channels, 204 + 196, 2400);
  EXPECT_EQ(files["channelx.cfg"], channels);

  std::string colors(210, '\0');
  I16(colors, 0, 1);
  I16(colors, 2, 7);
  // Code 35 starts at (35 - 1) * 6 = 204; its intensity is 0, so only the two words after it are
  // set.
  I16(colors, 34 * 6 + 2, 3);
  I16(colors, 34 * 6 + 4, 4);
  EXPECT_EQ(files["COLOR.CFG"], colors);
}

TEST(ConfigSource, DumpThenCompileGivesTheSameBytes) {
  // The second source covers escaped quotes, a control byte, a backslash and 0.1, which has no
  // exact binary form, so the dump needs enough digits to give back the same single.
  for (std::string source :
       {DefaultSource(),
        std::string("[main]\nsystemName = \"Odd \\\"name\\\" \\x01\\\\\"\n"
                    "downloadRatio = 0.1\n[channel 3]\ninit1 = \"ATZ \"\n")}) {
    auto files = Compile(source);
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(Compile(DumpSource(files)), files);
  }
}

TEST(ConfigSource, ShortFileDumpsWithZerosAndSaysSo) {
  auto text = DumpSource({{"MAIN.CFG", std::string(10, 'A')}});
  EXPECT_NE(text.find("shorter than one record"), std::string::npos);
  EXPECT_NE(text.find("systemName = AAAAAAAAAA"), std::string::npos);
}

TEST(ConfigSource, ErrorsNameTheLineAndCompileNothing) {
  struct Case {
    const char* source;
    int line;
    const char* says;
  } cases[] = {
      {"[main]\nsystemNme = X\n", 2, "unknown key \"systemNme\""},
      {"[main]\n\nsystemName = NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\n",
       3, "text too long (41 characters, at most 40)"},
      {"[main]\nanswerRings = two\n", 2, "\"two\" is not a number"},
      {"[main]\nanswerRings = 40000\n", 2, "is not a number from -32768 to 32767"},
      {"[main]\ndownloadRatio = 1.5x\n", 2, "is not a number"},
      {"[channel 0]\n", 1, "channel number must be from 1 to 250"},
      {"[modems]\n", 1, "unknown section [modems]"},
      {"systemName = X\n", 1, "outside any section"},
      {"[main]\nsystemName = A\nsystemName = B\n", 3, "given twice"},
      {"[main]\nsystemName = \"open\n", 2, "missing closing quote"},
      {"[colors]\n36 = 0 0 0\n", 2, "colour codes are 1 to 35"},
      {"[colors]\n1 = 0 8 0\n", 2, "foreground (0-7)"},
      {"[main]\njust words\n", 2, "expected key = value"},
  };
  // Each source holds exactly one fault, so a second message caused by the first also fails the
  // test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The entry put in beforehand shows that a failed compile neither clears nor extends out.
    std::vector<OutputFile> out{{"kept", "x", 0644}};
    std::vector<SourceError> errors;
    EXPECT_FALSE(CompileSource(c.source, out, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, c.line);
    EXPECT_NE(errors[0].message.find(c.says), std::string::npos) << errors[0].message;
    EXPECT_EQ(out.size(), 1u);  // untouched
  }
}

TEST(ConfigSource, EveryErrorIsReported) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  EXPECT_FALSE(CompileSource("[main]\nx = 1\nanswerRings = y\n[channel 1]\ncomPort = z\n", out,
                             errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(FormatError(errors[2]).substr(0, 8), "line 5: ");
}

}  // namespace
}  // namespace quorim::tconfig
