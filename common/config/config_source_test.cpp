/*
 * Checks that configuration source text compiles into exact record and text files, that those
 * files dump back to source giving the same bytes, and that bad input is refused with the right
 * line. Many tests run text through CompileSource, collect the results in a map from name to
 * bytes, and compare it with a record built by hand or with the map got by dumping and compiling
 * again. Others start from stored bytes the compiler would refuse and require that their dump
 * still compiles. The expected records are built field by field at fixed offsets, so a change in a
 * record's layout shows up here as a byte difference.
 */
#include "common/config/config_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <random>
#include <span>
#include <sstream>

#include "common/services/archivers.h"
#include "common/records/channel_config.h"
#include "common/records/gateway.h"
#include "common/records/main_config.h"
#include "common/records/network_list.h"
#include "platform/record.h"

namespace quorim::tconfig {
namespace {

// Keeps names and bytes only, so a test that needs a file's mode, place or position in the output
// calls CompileSource itself. A failed compile is recorded without ending the test, and the map is
// then empty because out is filled only on success.
std::map<std::string, std::string> Compile(std::string_view text) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  EXPECT_TRUE(CompileSource(text, out, errors))
      << (errors.empty() ? "" : FormatError(errors.front()));
  std::map<std::string, std::string> files;
  for (const auto& f : out) files[f.name] = f.bytes;
  return files;
}

// Opened in binary so that the line ends reach the compiler as they are on disk. A file that
// cannot be opened gives an empty string, which then fails the file count in the first test rather
// than here.
std::string DefaultSource() {
  std::ifstream in(std::string(QUORIM_SOURCE_DIR) + "/dist/quorim.conf", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes a text field as the records hold it: from the left, filled with blanks, cut at width. An
// empty s therefore blanks the field, which differs from the zero bytes that b starts with in most
// tests. b must already reach off + width.
void Text(std::string& b, size_t off, size_t width, std::string_view s) {
  for (size_t i = 0; i < width; ++i) b[off + i] = i < s.size() ? s[i] : ' ';
}
// Low byte first, negative values in two's complement: 300 becomes 2C 01 and -1 becomes FF FF.
void I16(std::string& b, size_t off, int v) {
  b[off] = static_cast<char>(v & 0xff);
  b[off + 1] = static_cast<char>((v >> 8) & 0xff);
}
// The four-byte form of the same order: 115200 is 0x0001C200 and is stored as 00 C2 01 00.
void I32(std::string& b, size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Pins the shipped source to its files, their order and their sizes. Adding a channel, base, group
// or door to dist/quorim.conf changes a size here, and adding a new kind of section changes the
// count and perhaps the positions after it.
TEST(ConfigSource, DefaultSourceCompilesIntoTheRecordFiles) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  ASSERT_TRUE(CompileSource(DefaultSource(), out, errors))
      << (errors.empty() ? "" : FormatError(errors.front()));
  // Fatal on purpose: the lines below index out up to 7.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0].name, "MAIN.CFG");
  EXPECT_EQ(out[0].bytes.size(), 372u);
  EXPECT_EQ(out[0].mode, 0600u);  // holds the two sysop passwords
  EXPECT_EQ(out[1].name, "channelx.cfg");
  EXPECT_EQ(out[1].bytes.size(), 2 * 204u);
  EXPECT_EQ(out[2].name, "COLOR.CFG");
  // 35 colour codes of three 16-bit numbers each, 35 * 6 = 210, whatever number of codes the
  // source gives.
  EXPECT_EQ(out[2].bytes.size(), 210u);
  EXPECT_EQ(out[3].name, "ARCS.CFG");
  EXPECT_EQ(out[3].place, Place::kMain);
  EXPECT_EQ(ParseArchiverTable(out[3].bytes).size(), 4u);
  EXPECT_EQ(out[4].name, "NETWORKS.LST");
  EXPECT_EQ(out[4].place, Place::kData);
  EXPECT_EQ(out[4].bytes, "1,1,TaveloNET,-\n");
  EXPECT_EQ(out[5].name, "DATABASE.CFG");
  EXPECT_EQ(out[5].place, Place::kMain);
  EXPECT_EQ(out[5].bytes.size(), 6 * 131u);
  // The base name is the record's first field, eight characters wide, so EMAIL is followed by
  // three blanks.
  EXPECT_EQ(out[5].bytes.substr(0, 8), "EMAIL   ");
  EXPECT_EQ(out[6].name, "DBGROUP.CFG");
  EXPECT_EQ(out[6].bytes.size(), 2 * 128u);
  EXPECT_EQ(out[7].name, "DOORS.CFG");  // the demo board's door
  EXPECT_EQ(out[7].bytes.size(), 74u);
}

// Gives base 2 without base 1, so the file must still hold two records for the second to sit at
// its own number. The group's range includes the unused record 1, and that is accepted.
TEST(ConfigSource, BasesAndGroupsCompileToTheirRecords) {
  auto files = Compile(
      "[database 2]\nbaseName = TECH\ntitle = Tech\ngroupLetter = M\nreadSecurity = 20\n"
      "accessFlagMask = 6\n[group 1]\ngroupLetter = M\ntitle = Messages\nfirstRecord = 1\n"
      "lastRecord = 2\n");
  std::string db = files.at("DATABASE.CFG");
  ASSERT_EQ(db.size(), 2 * 131u);
  // An unused record is not all zeros: its text fields are blank and only its numbers and
  // remaining bytes are zero. The five calls below mark those text fields.
  std::string want(131, '\0');
  Text(want, 0, 8, "");
  Text(want, 8, 32, "");
  Text(want, 40, 32, "");
  Text(want, 74, 1, "");
  Text(want, 103, 28, "");
  EXPECT_EQ(db.substr(0, 131), want);  // record 1 not given: an unused record
  // Goes on from the unused record, so only the fields named in the source need to be set again.
  Text(want, 0, 8, "TECH");
  Text(want, 40, 32, "Tech");
  Text(want, 74, 1, "M");
  I16(want, 77, 20);
  // The mask takes four bytes, so 6 is stored as 06 00 00 00 at offsets 83 to 86.
  I32(want, 83, 6);
  Text(want, 103, 28, "");
  EXPECT_EQ(db.substr(131), want);
  std::string g(128, '\0');
  Text(g, 0, 1, "");
  Text(g, 1, 1, "M");
  Text(g, 2, 65, "Messages");
  Text(g, 67, 2, "");
  I32(g, 69, 1);
  I32(g, 73, 2);
  Text(g, 77, 51, "");
  EXPECT_EQ(files.at("DBGROUP.CFG"), g);
  // The maps are compared whole, so a file lost or added by the round trip fails as well as a
  // changed byte.
  EXPECT_EQ(Compile(DumpSource(files)), files);
}

// The named fields fill bytes 0 to 70 of the 74. The last three are not set by any key here and
// must stay zero.
TEST(ConfigSource, DoorsCompileToTheirRecordsAndBack) {
  auto files = Compile("[door 1]\ndoorName = Chess\ndoorCommand = chess %1\nminimumSecurity = 10\n"
                       "accessLetter = G\nsingleUser = 1\ncreditCost = 3\n");
  std::string want(74, '\0');
  Text(want, 0, 32, "Chess");
  Text(want, 32, 32, "chess %1");
  I16(want, 64, 10);
  Text(want, 66, 1, "G");
  I16(want, 67, 1);
  I16(want, 69, 3);
  EXPECT_EQ(files.at("DOORS.CFG"), want);
  EXPECT_EQ(Compile(DumpSource(files)), files);
}

// An event record is 45 bytes: time at 0, last run date at 5, the exclusive number at 11 and the
// command at 13. Record N starts at (N - 1) * 45, so event 3 is at 90 and its command at 103. The
// highest number given, 4, decides the length of the file.
TEST(ConfigSource, EventsCompileToTheirRecordsAndBack) {
  auto files = Compile("[event 1]\ntime = 03:00\nexclusive = yes\ncommand = TCLEANDB /PACK\n"
                       "[event 3]\ntime = 23:59\ncommand = \"echo one; echo two\"\n"
                       "[event 4]\ntime = 12:00\nexclusive = limit\ncommand = backup\n");
  std::string want(4 * 45, '\0');
  Text(want, 0, 5, "03:00");
  // The last run date comes out blank, as a freshly compiled event has not run yet.
  Text(want, 5, 6, "");
  // The word is stored as a number: yes is 1, limit is 2 (event 4), and a key left out gives 0
  // (event 3).
  I16(want, 11, 1);
  Text(want, 13, 32, "TCLEANDB /PACK");
  // Record 2 is a blank record: not used.
  Text(want, 45, 5, "");
  Text(want, 50, 6, "");
  Text(want, 58, 32, "");
  Text(want, 90, 5, "23:59");
  Text(want, 95, 6, "");
  // The semicolon survives because it begins a comment only as the first non-blank of a line.
  Text(want, 103, 32, "echo one; echo two");
  Text(want, 135, 5, "12:00");
  Text(want, 140, 6, "");
  I16(want, 146, 2);
  Text(want, 148, 32, "backup");
  EXPECT_EQ(files.at("EVENTS.CFG"), want);
  EXPECT_EQ(Compile(DumpSource(files)), files);
}

TEST(ConfigSource, AnEventNeedsATimeThatRunsAndACommandThatFits) {
  struct Case {
    const char* source;
    int line;
    const char* error;
  } cases[] = {
      {"[event 1]\ntime = 00:00\ncommand = x\n", 2, "00:00 never runs"},
      {"[event 1]\ntime = 3:00\ncommand = x\n", 2, "HH:MM"},
      {"[event 1]\ntime = 24:00\ncommand = x\n", 2, "HH:MM"},
      {"[event 1]\ncommand = x\n", 1, "event 1 needs a time"},
      {"[event 1]\ntime = 03:00\n", 1, "event 1 needs a command"},
      {"[event 1]\ntime = 03:00\ncommand = \"\"\n", 3, "command is missing"},
      {"[event 1]\ntime = 03:00\ncommand = 123456789012345678901234567890123\n", 3,
       "at most 32"},
      {"[event 1]\ntime = 03:00\ncommand = \"a\\x1bb\"\n", 3, "control characters"},
      {"[event 1]\ntime = 03:00\nexclusive = 1\ncommand = x\n", 3, "yes, no or limit"},
      {"[event 1]\ntime = 03:00\nlastRunDate = 261219\ncommand = x\n", 3, "unknown key"},
      {"[event 49]\ntime = 03:00\ncommand = x\n", 1, "from 1 to 48"},
      {"[panelkey 41]\nlabel = x\n", 1, "from 1 to 40"},
      {"[panelkey 1]\nlabel = 12345678901234567\n", 2, "at most 16"},
      {"[panelkey 1]\ncommand = \"a\\x07\"\n", 2, "control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    EXPECT_FALSE(CompileSource(c.source, out, errors));
    // Must be fatal, since front() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    // Only the first error is compared, so a case may produce further ones without failing.
    EXPECT_EQ(errors.front().line, c.line);
    EXPECT_NE(errors.front().message.find(c.error), std::string::npos) << errors.front().message;
  }
}

// A key record is 16 bytes of label and 60 of command, text throughout, so an unused one is 76
// blanks and the whole expected file can start as blanks. Key 12 starts at 11 * 76 = 836 and ends
// the file at 912.
TEST(ConfigSource, PanelKeysCompileToTheirRecordsAndBack) {
  auto files = Compile("[panelkey 1]\nlabel = Backup\ncommand = backup.sh /all\n"
                       "[panelkey 12]\nlabel = Docs\ncommand = TDOC\n");
  std::string want(12 * 76, ' ');  // records 2-11 are blank keys
  Text(want, 0, 16, "Backup");
  Text(want, 16, 60, "backup.sh /all");
  Text(want, 11 * 76, 16, "Docs");
  Text(want, 11 * 76 + 16, 60, "TDOC");
  EXPECT_EQ(files.at("CTRLPANL.CFG"), want);
  EXPECT_EQ(Compile(DumpSource(files)), files);
}

// Three of the four stored events cannot be written as sections: record 1 has the time 00:00,
// record 3 a blank in place of the first digit, record 4 a control character in its command. They
// become comments, so compiling gives two records, with record 2 still at its old number.
TEST(ConfigSource, AStoredEventThatCannotRunIsDumpedAsACommentAndTheSourceCompiles) {
  std::string b(4 * 45, '\0');
  Text(b, 0, 5, "00:00");
  Text(b, 13, 32, "x");
  Text(b, 45, 5, "04:00");
  Text(b, 50, 6, "261219");
  // 7 is none of the three known values. It is dumped as the nearest one allowed, 2, with a
  // comment naming the 7.
  I16(b, 56, 7);
  Text(b, 58, 32, "TCLEANDB");
  Text(b, 90, 5, " 3:00");
  Text(b, 103, 32, "y");
  Text(b, 135, 5, "05:00");
  Text(b, 148, 32, "a\x1b[2Jb");
  const std::string dump = DumpSource({{"EVENTS.CFG", b}});
  EXPECT_NE(dump.find("# EVENTS.CFG record 1 never runs (time \"00:00\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("# EVENTS.CFG record 3 never runs"), std::string::npos) << dump;
  EXPECT_NE(dump.find("# EVENTS.CFG record 4 never runs"), std::string::npos) << dump;
  EXPECT_NE(dump.find("exclusive was stored as 7"), std::string::npos) << dump;
  // The date survives only as a comment, so after compiling the field is blank again and the event
  // counts as not yet run.
  EXPECT_NE(dump.find("# last run 261219"), std::string::npos) << dump;
  auto files = Compile(dump);
  std::string want(2 * 45, ' ');
  // Even in a blank record the exclusive number is zero, not two blanks, which would read as
  // 0x2020.
  I16(want, 11, 0);
  Text(want, 45, 5, "04:00");
  I16(want, 56, 2);
  Text(want, 58, 32, "TCLEANDB");
  EXPECT_EQ(files.at("EVENTS.CFG"), want);
}

// Leaving answerRings out only warns and still compiles, while writing answerRings = 0 is an
// error, as the range test further down shows. The warning points at the [main] line, 2 here
// because of the comment above it.
TEST(ConfigSource, AMainSectionWithoutAnswerRingsIsWarnedAbout) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors, warnings;
  EXPECT_TRUE(CompileSource("# x\n[main]\nchannels = 2\n", out, errors, &warnings));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings.front().line, 2);
  EXPECT_NE(warnings.front().message.find("never answer"), std::string::npos);
  // Emptied so that the first call's warning cannot be taken for one from the next call.
  warnings.clear();
  EXPECT_TRUE(CompileSource("[main]\nanswerRings = 2\n", out, errors, &warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(CompileSource(DefaultSource(), out, errors, &warnings));
  EXPECT_TRUE(warnings.empty());
}

// A profile is eight bytes of numbers: level, time limit and a four-byte flag mask. With no text
// fields, the skipped profile 2 is plain zeros at 8 to 15, and profile 3 starts at 16.
TEST(ConfigSource, QuickValidationProfilesCompileToTheirRecordsAndBack) {
  auto files = Compile("[quickval 1]\nsecurityLevel = 20\ndailyTimeLimit = 60\naccessFlags = 5\n"
                       "[quickval 3]\nsecurityLevel = 255\ndailyTimeLimit = 999\n");
  std::string want(24, '\0');
  I16(want, 0, 20);
  I16(want, 2, 60);
  I32(want, 4, 5);
  I16(want, 16, 255);
  I16(want, 18, 999);
  EXPECT_EQ(files.at("QUICKVAL.CFG"), want);
  EXPECT_EQ(Compile(DumpSource(files)), files);
}

// Covers one step beyond each end of the level range and one beyond the last profile number, 9.
TEST(ConfigSource, AQuickValidationLevelStaysWithin0To255) {
  for (const char* source : {"[quickval 1]\nsecurityLevel = 256\n", "[quickval 1]\nsecurityLevel = -1\n",
                             "[quickval 10]\nsecurityLevel = 5\n"}) {
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    EXPECT_FALSE(CompileSource(source, out, errors)) << source;
  }
}

// The name becomes part of file names, so path characters and lower case are refused, as are a
// missing name and one already used by another base. Each of these must be reported with the key's
// name in the first error.
TEST(ConfigSource, ABaseNameMustBeAFileStemOfItsOwn) {
  for (const char* source : {"[database 1]\nbaseName = ../X\n", "[database 1]\nbaseName = low\n",
                             "[database 1]\ntitle = no name\n",
                             "[database 1]\nbaseName = A\n[database 2]\nbaseName = A\n"}) {
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    EXPECT_FALSE(CompileSource(source, out, errors)) << source;
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].message.find("baseName"), std::string::npos) << errors[0].message;
  }
}

// Expected bytes written from the record tables' offsets, not from the code.
TEST(ConfigSource, BytesMatchHandWrittenRecords) {
  // Mixes a CR LF line with LF lines, keeps leading blanks by quoting, and gives channel 2 without
  // channel 1. The closing brace in ATZ{ is not expected: the character is ordinary text to the
  // compiler.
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
  // Offset and width of each text field in the main record. They are blanked first, so that the
  // fields the source does not mention are checked too; the bytes between them stay zero.
  for (auto [off, w] : {std::pair{0, 40}, {40, 40}, {84, 24}, {135, 6}, {143, 12}, {161, 8},
                        {169, 16}, {205, 5}, {212, 5}, {217, 5}, {318, 6}})
    Text(main, off, w, "");
  Text(main, 0, 40, "Test Board");
  Text(main, 40, 40, "  Lead Blanks");
  I32(main, 80, 300);
  Text(main, 161, 8, "NEWBIE");
  I16(main, 210, 2);
  // 2.5 is 1.25 * 2, giving sign 0, exponent 128 and fraction 0.25, that is 0x40200000. It is
  // written low byte first like any other four-byte number.
  I32(main, 250, 0x40200000);  // 2.5 as IEEE single
  I16(main, 332, 3);
  I16(main, 370, -1);
  EXPECT_EQ(files["MAIN.CFG"], main);

  std::string channels(2 * 204, '\0');
  // Channel 1 is not in the source but still takes its 204 bytes, blank text and zero numbers, so
  // that channel 2 is found at offset 204.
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
  // Code 35 is the last triple and starts at 34 * 6 = 204. Its intensity is 0, so only the
  // foreground at 206 and the background at 208 need setting.
  I16(colors, 34 * 6 + 2, 3);
  I16(colors, 34 * 6 + 4, 4);
  EXPECT_EQ(files["COLOR.CFG"], colors);
}

// The second source picks values that are hard to print again: quotes, a backslash and a control
// byte inside text, and 0.1, which has no exact binary form and must be dumped with enough digits
// to give the same float. The blank after ATZ cannot be told from the field's padding, so the
// bytes agree with or without it.
TEST(ConfigSource, DumpThenCompileGivesTheSameBytes) {
  for (std::string source :
       {DefaultSource(),
        std::string("[main]\nsystemName = \"Odd \\\"name\\\" \\x01\\\\\"\n"
                    "downloadRatio = 0.1\n[channel 3]\ninit1 = \"ATZ \"\n")}) {
    auto files = Compile(source);
    // Without this, a source that compiled to nothing could match its own empty round trip.
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(Compile(DumpSource(files)), files);
  }
}

// The ten bytes lie within the 40-character systemName at the start of the record, so they show up
// as its value and everything after them is treated as zero.
TEST(ConfigSource, ShortFileDumpsWithZerosAndSaysSo) {
  auto text = DumpSource({{"MAIN.CFG", std::string(10, 'A')}});
  EXPECT_NE(text.find("shorter than one record"), std::string::npos);
  EXPECT_NE(text.find("systemName = AAAAAAAAAA"), std::string::npos);
}

// decision: tconfig refuses misread values (docs/DECISIONS.md).
TEST(ConfigSource, ErrorsNameTheLineAndCompileNothing) {
  // Each source holds exactly one fault, because the loop accepts exactly one error. This also
  // proves that a fault causes no follow-up: an archiver whose id is malformed is not reported a
  // second time as lacking an id. The [net N] and [gateway N] cases without any [network N]
  // section show that a missing network is reported only when the source lists networks at all.
  struct Case {
    const char* source;
    int line;
    const char* says;
  } cases[] = {
      {"[main]\nsystemNme = X\n", 2, "unknown key \"systemNme\""},
      {"[main]\n\nsystemName = NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\n",
       3, "text too long (41 characters, at most 40)"},
      {"[main]\nanswerRings = two\n", 2, "\"two\" is not a number"},
      {"[main]\nanswerRings = 40000\n", 2, "is not a number from 1 to 32767"},
      {"[main]\ndownloadRatio = 1.5x\n", 2, "is not a number"},
      {"[channel 0]\n", 1, "channel number must be from 1 to 1024"},
      {"[channel 1025]\n", 1, "channel number must be from 1 to 1024"},
      {"[modems]\n", 1, "unknown section [modems]"},
      {"systemName = X\n", 1, "outside any section"},
      {"[main]\nsystemName = A\nsystemName = B\n", 3, "given twice"},
      {"[main]\nsystemName = \"open\n", 2, "missing closing quote"},
      {"[colors]\n36 = 0 0 0\n", 2, "colour codes are 1 to 35"},
      {"[colors]\n1 = 0 8 0\n", 2, "foreground (0-7)"},
      {"[main]\njust words\n", 2, "expected key = value"},
      {"[archiver 1]\nid = 504B03\nnamed = zip\n", 3, "unknown key \"named\""},
      {"[archiver 1]\nid = 504B0\n", 2, "one to three bytes as pairs of hex digits"},
      {"[archiver 1]\nid = 504B03ABZIP\n", 2, "pairs of hex digits"},
      {"[archiver 1]\nid = 504B03\ntemplate.7 = x\n", 3, "template.1 to template.6"},
      {"[archiver 1]\ntemplate.1 = x\n", 1, "archiver 1 needs an id"},
      {"[archiver 1]\nid = 00\n[archiver 3]\nid = 00\n", 3, "archiver 2 is missing"},
      {"[archiver 100]\n", 1, "archiver number must be from 1 to 99"},
      {"[network 1000]\n", 1, "network number must be from 1 to 999"},
      {"[network 3]\ntype = 7\nname = X\n", 2, "not a network type from 1 to 6"},
      {"[network 3]\ntype = 3\nname = Usenet, news\n", 3, "a comma would end the name"},
      {"[network 3]\ntype = 3\nname = Usenet\nletter = UX\n", 4, "not one flag letter"},
      {"[network 3]\nname = Usenet\n", 1, "network 3 needs a type"},
      {"[network 1]\nname = OtherNET\n", 1, "only its letter can change"},
      {"[network 1]\n[network 1]\n", 2, "section [network 1] given twice"},
      {"[net 1]\nSystemID = 5\n", 2, "write systemid in lower case"},
      {"[net 1]\nsystemid = @5\n", 2, "is not a system number"},
      {"[net 1]\nnetdir =\n", 2, "the network directory is missing"},
      {"[net 1]\nremote = \"a\\x0Ab\"\n", 2, "a line cannot hold CR, LF"},
      {"[net 1]\n\"open\n", 2, "missing closing quote"},
      {"[net 1]\n= x\n", 2, "a key is needed"},
      {"[net 1]\nno equals sign\n", 2, "or a quoted line"},
      {"[network 1]\n[net 4]\nsystemid = 1:2/3\n", 2, "network 4 has no [network 4] section"},
      {"[gateway 3]\naddress = @42\n", 1, "gateway 3 needs the network it sits in"},
      {"[gateway 3]\naddress = \" @42\"\nnetwork = 1\n", 2, "drop blanks at its ends"},
      {"[network 3]\ntype = 3\nname = \"Usenet \"\n", 3, "drop blanks at its ends"},
      {"[net 1]\n\"systemid=@5\"\n", 2, "is not a system number"},
      {"[gateway 3]\naddress = @4*2\nnetwork = 1\n", 2, "cannot hold '*'"},
      {"[gateway 3]\naddress = @42\nnetwork = 3\n", 1, "its own gateway's carrier"},
      {"[gateway 3]\naddress = @42\nnetwork = 0\n", 3, "not a network number from 1 to 999"},
      {"[network 3]\ntype = 1\nname = X\n[gateway 3]\naddress = @42\nnetwork = 5\n", 4,
       "network 5 has no [network 5] section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Filled beforehand to prove that a failed compile leaves the caller's vector as it was, not
    // merely empty.
    std::vector<OutputFile> out{{"kept", "x", 0644}};
    std::vector<SourceError> errors;
    EXPECT_FALSE(CompileSource(c.source, out, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, c.line);
    EXPECT_NE(errors[0].message.find(c.says), std::string::npos) << errors[0].message;
    EXPECT_EQ(out.size(), 1u);  // untouched
  }
}

// Shared by the next two text file tests. It includes networks out of number order, a skipped
// template, an archiver with an id alone, blanks that matter inside quotes, a key given twice and
// a key with an empty value.
constexpr char kTextSource[] =
    "[archiver 1]\n"
    "id = 504B03 ZIP\n"
    "template.1 = zip -q -j %1 %2\n"
    "template.3 = \"  unzip %1 \"\n"
    "[archiver 2]\n"
    "id = 00002D\n"
    "[network 1]\n"
    "letter = t\n"
    "[network 3]\n"
    "type = 3\n"
    "name = Usenet News\n"
    "letter = U\n"
    "[network 2]\n"
    "type = 1\n"
    "name = Local Net\n"
    "letter =\n"
    "[net 1]\n"
    "systemid = 123\n"
    "netdir = /srv/bbs/NET\n"
    "client = 77 ^SECRET\n"
    "client = 78 ^OTHER\n"
    "\"  kept as it is = \"\n"
    "empty =\n"
    "[net 3]\n"
    "systemid = bbs.example.org\n"
    "[gateway 3]\n"
    "address = @42\n"
    "network = 1\n"
    "\"second line\"\n";

// Each key holds only what the programs can use: its range or its form,
// not just what its storage type can hold.
// decision: tconfig ranges (docs/DECISIONS.md).
TEST(ConfigSource, KeysTakeTheRangeAndFormTheProgramsAllow) {
  struct Case {
    const char* source;
    const char* says;
  } refused[] = {
      {"[main]\nchannels = 5000\n", "channels: \"5000\" is not a number from 0 to 1024"},
      {"[main]\nnewUserSecurity = -7\n", "from 1 to 255"},
      {"[main]\nnewUserSecurity = 0\n", "from 1 to 255"},
      {"[main]\nemailSecurity = 256\n", "from 0 to 255"},
      {"[main]\ncreditsPerMinute = -3\n", "from 0 to 32767"},
      {"[main]\ninactivitySeconds = 5\n", "from 90 to"},
      {"[main]\nclosedFrom = 25:99\n", "HH:MM"},
      {"[main]\nclosedUntil = 7:30\n", "HH:MM"},
      {"[main]\nlogoffBatch = 7\n", "from 0 to 2"},
      {"[main]\nuploadScan = 3\n", "from 0 to 2"},
      {"[main]\nnetworkOptions = 8\n", "from 0 to 7"},
      {"[main]\ndialAttempts = 0\n", "from 1 to"},
      {"[main]\nanswerRings = 0\n", "from 1 to"},
      {"[main]\nmaintenanceDate = 261399\n", "yymmdd"},
      {"[main]\ndownloadRatio = -0.5\n", "below 0"},
      {"[main]\nphonePattern = (###) ###\n", "beginning with #"},
      {"[main]\nspaceDrives = C:\n", "drive letters"},
      {"[main]\nqwkId = ../X\n", "letters and digits"},
      {"[channel 1]\ncomPort = 900\n", "from 0 to 128"},
      {"[channel 1]\nflowControl = 3\n", "from 0 to 2"},
      {"[channel 1]\nportIrq = 16\n", "from 0 to 15"},
      {"[channel 1]\nlockedSpeed = -1\n", "from 0 to"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.source);
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    EXPECT_FALSE(CompileSource(c.source, out, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_NE(errors[0].message.find(c.says), std::string::npos) << errors[0].message;
  }
  // The edges themselves compile.
  auto files = Compile(
      "[main]\nchannels = 1024\nclosedFrom = 23:59\nclosedUntil = 00:00\n"
      "maintenanceDate = 261219\nnewUserSecurity = 255\ninactivitySeconds = 90\n"
      "aliasesAllowed = 1\nphonePattern = ###-####\nspaceDrives = CDe\nqwkId = QRM1\n"
      "[channel 1024]\ncomPort = 128\nportIrq = 15\n");
  // Decoded through the record layout, so these checks follow the fields even if their offsets
  // move.
  MainConfig m;
  ASSERT_TRUE(rec::Decode(MainConfig::Layout(),
                          std::span(reinterpret_cast<const uint8_t*>(files["MAIN.CFG"].data()),
                                    files["MAIN.CFG"].size()),
                          m));
  EXPECT_EQ(m.channels, 1024);
  EXPECT_EQ(m.closedFrom, "23:59");
  // One section for the highest channel gives a file of full length, 1024 * 204 = 208896 bytes,
  // with the 1023 records before it unused.
  EXPECT_EQ(files["channelx.cfg"].size(), 1024u * kChannelConfigSize);
}

// What dump finds on disk may be outside what the compiler takes (an old
// tool's file, a NaN ratio): the dumped source still compiles.
// decision: tconfig dump always compiles (docs/DECISIONS.md).
TEST(ConfigSource, StoredValuesTheCompilerRefusesDumpAsValuesThatCompile) {
  // Shows the three ways a refused value is replaced. A number outside its range moves to the
  // nearest limit (5000 channels to 1024, 30 seconds to 90, port 900 to 128), a text of the wrong
  // form becomes blank, and a ratio that is not a number becomes 0.
  MainConfig m;
  // NaN compares false with every limit, so a plain check for values below 0 would let it through.
  m.downloadRatio = std::numeric_limits<float>::quiet_NaN();
  m.channels = 5000;
  m.aliasesAllowed = -1;  // BASIC's true: any non-zero value is yes, and stays
  m.closedFrom = "25:99";
  m.inactivitySeconds = 30;
  m.newUserSecurity = 0;  // left out in the dump: stays 0
  m.systemName = "Board";
  ChannelConfig c;
  c.comPort = 900;
  const std::vector<uint8_t> mb = rec::EncodeNew(MainConfig::Layout(), m);
  const std::vector<uint8_t> cb = rec::EncodeNew(ChannelConfig::Layout(), c);
  const std::string text =
      DumpSource({{"MAIN.CFG", std::string(mb.begin(), mb.end())},
                  {"channelx.cfg", std::string(cb.begin(), cb.end())}});
  EXPECT_NE(text.find("# downloadRatio was stored as nan"), std::string::npos) << text;
  EXPECT_NE(text.find("# channels was stored as 5000, outside 0 to 1024"), std::string::npos);
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  ASSERT_TRUE(CompileSource(text, out, errors))
      << (errors.empty() ? "" : FormatError(errors.front())) << "\n" << text;
  std::map<std::string, std::string> files;
  for (const auto& f : out) files[f.name] = f.bytes;
  MainConfig back;
  ASSERT_TRUE(rec::Decode(MainConfig::Layout(),
                          std::span(reinterpret_cast<const uint8_t*>(files["MAIN.CFG"].data()),
                                    files["MAIN.CFG"].size()),
                          back));
  EXPECT_EQ(back.downloadRatio, 0.0f);
  EXPECT_EQ(back.channels, 1024);
  EXPECT_EQ(back.aliasesAllowed, -1);
  EXPECT_EQ(back.closedFrom, "");
  EXPECT_EQ(back.inactivitySeconds, 90);
  EXPECT_EQ(back.newUserSecurity, 0);
  EXPECT_EQ(back.systemName, "Board");
  ChannelConfig cback;
  ASSERT_TRUE(rec::Decode(ChannelConfig::Layout(),
                          std::span(reinterpret_cast<const uint8_t*>(files["channelx.cfg"].data()),
                                    files["channelx.cfg"].size()),
                          cback));
  EXPECT_EQ(cback.comPort, 128);
}

// Whatever bytes the record files hold, their dump compiles.
// decision: tconfig dump always compiles (docs/DECISIONS.md).
TEST(ConfigSource, AnyStoredRecordDumpsAsASourceThatCompiles) {
  // A fixed seed, used without a distribution, gives the same bytes on every platform, so a
  // failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::string main(kMainConfigSize, '\0'), channel(kChannelConfigSize * 2, '\0');
    for (char& c : main) c = static_cast<char>(random());
    for (char& c : channel) c = static_cast<char>(random());
    if (round % 3 == 0) main.resize(random() % kMainConfigSize);  // cut short too
    // The same bytes serve several files on purpose. The 408 bytes of channel are longer than a
    // colour file and, at 45 bytes an event, give nine records and three bytes over, so a trailing
    // part of a record is covered as well.
    const std::string text =
        DumpSource({{"MAIN.CFG", main}, {"channelx.cfg", channel}, {"COLOR.CFG", channel},
                    {"EVENTS.CFG", channel}, {"CTRLPANL.CFG", main}});
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    ASSERT_TRUE(CompileSource(text, out, errors))
        << FormatError(errors.front()) << "\n" << text;
  }
}

// Checks the text files twice: first their exact bytes, then what the common parsers read from
// them, so that compiler and readers cannot drift apart unnoticed.
TEST(ConfigSource, TextFilesAsTheProgramsReadThem) {
  std::vector<OutputFile> out;
  std::vector<SourceError> errors;
  ASSERT_TRUE(CompileSource(kTextSource, out, errors)) << FormatError(errors.front());
  std::map<std::string, OutputFile> f;
  for (const auto& o : out) f[o.name] = o;
  ASSERT_EQ(f.size(), 5u);
  // An archiver always takes seven lines, its id and six templates. Those not given are empty
  // lines, because a template is known only by its position.
  EXPECT_EQ(f["ARCS.CFG"].bytes,
            "504B03 ZIP\nzip -q -j %1 %2\n\n  unzip %1 \n\n\n\n"
            "00002D\n\n\n\n\n\n\n");
  EXPECT_EQ(f["ARCS.CFG"].place, Place::kMain);
  // Source order; network 1 keeps its name and type.
  EXPECT_EQ(f["NETWORKS.LST"].bytes, "1,1,TaveloNET,t\n3,3,Usenet News,U\n2,1,Local Net,\n");
  // Blanks around the first = are dropped, a quoted line is kept to the last blank, and the
  // repeated client key stays as two lines in source order.
  EXPECT_EQ(f["NET.1"].bytes,
            "systemid=123\nnetdir=/srv/bbs/NET\nclient=77 ^SECRET\nclient=78 ^OTHER\n"
            "  kept as it is = \nempty=\n");
  EXPECT_EQ(f["NET.1"].mode, 0600u);  // link passwords
  EXPECT_EQ(f["NET.3"].bytes, "systemid=bbs.example.org\n");
  // The star separates address from network, which is why an address containing one is refused.
  // Further lines follow unchanged.
  EXPECT_EQ(f["GATEWAY.3"].bytes, "@42*1\nsecond line\n");
  for (const char* name : {"NETWORKS.LST", "NET.1", "NET.3", "GATEWAY.3"})
    EXPECT_EQ(f[name].place, Place::kData) << name;

  // What the common loaders make of them.
  auto table = ParseArchiverTable(f["ARCS.CFG"].bytes);
  ASSERT_EQ(table.size(), 2u);
  // The result is the archiver's number counted from 1, not its index in the table.
  EXPECT_EQ(DetectArchiver(table, "PK\x03\x04"), 1);
  // The data begins 1F 20 2D and the id is 00002D, so a 00 byte in an id matches whatever stands
  // at its place.
  EXPECT_EQ(DetectArchiver(table, "\x1f\x20-lh5-"), 2);
  EXPECT_EQ(table[0].templates[2], "  unzip %1 ");
  NetworkList list = BuildNetworkList(f["NETWORKS.LST"].bytes);
  EXPECT_EQ(list.count, 3);
  // The file holds the t as written and the reader turns it into a capital. The empty letter of
  // network 2 is read as -, open to all.
  EXPECT_EQ(list.Letter(1), 'T');
  EXPECT_EQ(list.Letter(2), '-');
  EXPECT_EQ(list.names[3], "Usenet News");
  EXPECT_EQ(list.types[3], kNetworkUucp);
  NetKeys keys = ParseNetKeys(f["NET.1"].bytes, false);
  EXPECT_EQ(keys.systemId, 123);
  // The closing slash comes from the parser; the compiled line has none.
  EXPECT_EQ(keys.netDir, "/srv/bbs/NET/");
  GatewayEntry g;
  ASSERT_TRUE(ParseGatewayEntry(SplitLines(f["GATEWAY.3"].bytes).front(), g));
  EXPECT_EQ(g.address, "@42");
  EXPECT_EQ(g.network, 1);
}

TEST(ConfigSource, TextFilesDumpBackToTheSameText) {
  auto files = Compile(kTextSource);
  EXPECT_EQ(Compile(DumpSource(files)), files);

  // Files written by hand: every NET.<n> line comes back as it was (LF line
  // ends); the others as the programs read them.
  std::map<std::string, std::string> hand{
      {"NET.4", "systemid=1:2/3\r\n route = * 1:2/0\r\nno equals sign\r\n\r\n"
                "remote=1:2/4 * YYNNN out4 pw\tx\r\nKey =v\r\n#=x\r\n\"=y\r\n"},
      {"NET.1", ""},
      {"GATEWAY.4", "  @7 * 1\r\nmore\r\n"},
      {"NETWORKS.LST", "1,3,Other,xy\r\n4,4,FidoNet,\r\njunk\r\n5,0,None,-\r\n"},
      {"ARCS.CFG", "504B03ZIP\r\nzip %1 %2\r\n\r\n\r\n"},
      {"net.7", "ignored: not the programs' spelling\n"},
  };
  // Unlike the compiled files above, these need not come back byte for byte: line ends become LF,
  // and all but NET.4 are brought into the form the compiler writes.
  auto again = Compile(DumpSource(hand));
  // Lines such as #=x, "=y and one with leading blanks would mean something else, or lose
  // characters, if dumped bare as source. They return intact only because the dump quotes what it
  // cannot write as key = value.
  EXPECT_EQ(again["NET.4"],
            "systemid=1:2/3\n route = * 1:2/0\nno equals sign\n\n"
            "remote=1:2/4 * YYNNN out4 pw\tx\nKey =v\n#=x\n\"=y\n");
  EXPECT_EQ(again["NET.1"], "");
  EXPECT_EQ(again["GATEWAY.4"], "@7*1\nmore\n");
  // Network 1 keeps its fixed name and type and takes only the first character of xy. The line
  // without fields and the one of type 0 are dropped.
  EXPECT_EQ(again["NETWORKS.LST"], "1,1,TaveloNET,x\n4,4,FidoNet,\n");
  // The id line is kept as it stands, without a blank before its label, and the templates are
  // filled up to six lines.
  EXPECT_EQ(again["ARCS.CFG"], "504B03ZIP\nzip %1 %2\n\n\n\n\n\n");
  // Asked with count, since indexing the map would insert the name being looked for.
  EXPECT_EQ(again.count("NET.7"), 0u);

  // The shipped test table reads the same after a dump and a compile.
  std::ifstream in(std::string(QUORIM_SOURCE_DIR) + "/common/services/testdata/ARCS.CFG",
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto arcs = Compile(DumpSource({{"ARCS.CFG", ss.str()}}));
  // Compared as parsed tables, because the text itself may differ in line ends and in the number
  // of empty lines.
  auto a = ParseArchiverTable(ss.str()), b = ParseArchiverTable(arcs["ARCS.CFG"]);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].templates, b[i].templates);
  }
}

TEST(ConfigSource, CompiledFileNames) {
  // The match ignores case but returns the programs' own spelling. The number after NET. must be
  // written plainly: 0, a leading zero, 1000 and letters are all refused.
  struct Case {
    const char* on_disk;
    const char* name;
    Place place;
  } cases[] = {
      {"MAIN.CFG", "MAIN.CFG", Place::kMain},     {"main.cfg", "MAIN.CFG", Place::kMain},
      {"CHANNELX.CFG", "channelx.cfg", Place::kMain}, {"arcs.cfg", "ARCS.CFG", Place::kMain},
      {"NETWORKS.LST", "NETWORKS.LST", Place::kData}, {"net.12", "NET.12", Place::kData},
      {"GATEWAY.999", "GATEWAY.999", Place::kData},   {"NET.0", "", Place::kMain},
      {"NET.01", "", Place::kMain},                    {"NET.1000", "", Place::kMain},
      {"NET.BAK", "", Place::kMain},                   {"quorim.conf", "", Place::kMain},
  };
  for (const auto& c : cases) {
    // Set afresh for each case, so a data directory result cannot carry over into a row that
    // expects the main directory.
    Place p = Place::kMain;
    EXPECT_EQ(CompiledFileName(c.on_disk, &p), c.name) << c.on_disk;
    EXPECT_EQ(p, c.place) << c.on_disk;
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
